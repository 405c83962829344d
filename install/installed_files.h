// What the installer knows of the files it puts into place: whether a file
// is one it put there that nobody has changed since, kept in the user profile
// (application "Talven Installed Files", one key for each file's host path
// holding the copy's size, last-write time and file number), and whether two
// files hold the same bytes. Paths are drive paths, or host paths from '/'.
#pragma once

// Whether path names an existing file (not a directory).
bool file_exists(const char* path);

// Whether path names a file that can be opened for reading.
bool file_readable(const char* path);

// Whether both files can be read and hold the same bytes.
bool same_contents(const char* first, const char* second);

// Notes the file at path, as it is now, as one the installer put there.
void note_installed(const char* path);

// Whether the file at path is one the installer put there and is unchanged
// since: the same size, last-write time and file (a file renamed over it, or
// written anew, reads as changed).
bool installed_unchanged(const char* path);

// Forgets the file at path, which is gone.
void forget_installed(const char* path);
