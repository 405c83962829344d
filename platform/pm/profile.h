// The user profile: applications holding named keys, each key holding binary
// data or a text value (stored with its NUL). The profile is one file, named
// by USER_INI (a drive path or a host path beginning with '/'), by default
// $XDG_CONFIG_HOME/os2/OS2.INI. The file read last is kept parsed, and a call
// reads it again only once it has changed. Every write takes a lock, catches
// up with the file and replaces it atomically (where symbolic links lead, so
// they stay), so programs that write at once lose nothing; lines it does not
// read stay as they are. A watcher reports changes made by others. The
// calls are profile.cpp's, the watcher profile_watch.cpp's.
#pragma once

#include "platform/os2types.h"

// The user profile; the only profile handle the calls accept.
constexpr HINI HINI_USERPROFILE = 0xFFFFFFFFu;

// Answers in *pulReqLen the size in bytes of the key's value. FALSE when the
// handle is not the user profile, a name is null, or the key is absent.
BOOL PrfQueryProfileSize(HINI hini, PCSZ pszApp, PCSZ pszKey, PULONG pulReqLen);

// Copies the key's value into pBuffer, at most *pulBuffLen bytes, and sets
// *pulBuffLen to the bytes copied. FALSE when the key is absent, or when the
// value is longer than the buffer (what fits is copied all the same).
BOOL PrfQueryProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pBuffer, PULONG pulBuffLen);

// Copies the key's value as text into pBuffer (at most cchBufferMax bytes,
// always NUL-terminated), or pszDefault when the key is absent or cannot be
// read. The value ends at its first NUL. Returns the bytes placed, NUL included; 0 when nothing was
// (no buffer room, or the key absent and no default).
ULONG PrfQueryProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszDefault, PVOID pBuffer,
                            ULONG cchBufferMax);

// Stores cchDataLen bytes of pData as the key's value. A null pszKey deletes
// the whole application; a null pData deletes the key (an application left
// without keys disappears; its header stays only above lines of others).
// Deleting what is absent succeeds. FALSE when the
// handle is wrong, pszApp is null, or the file cannot be written (a read-only
// profile is left as it is).
BOOL PrfWriteProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, const void* pData, ULONG cchDataLen);

// Stores the text pszData with its NUL as the key's value. A null pszKey
// deletes the application, a null pszData the key, as PrfWriteProfileData.
BOOL PrfWriteProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszData);

// Starts watching the profile file named now by USER_INI: on_change is called
// from the watcher's own thread each time another process replaces, changes
// or removes the file; this process's own writes are not reported. A second
// call replaces the watcher and its callback.
void profile_watch(void (*on_change)());

// Stops the watcher and waits for its thread; nothing is called afterwards.
// Harmless when no watcher runs.
void profile_unwatch();
