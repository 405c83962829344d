// String resources and the system atom table.
#include "platform/pm/string_table.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/pm/resource.h"
#include "platform/pm/window.h"

// ---- Strings ---------------------------------------------------------------

LONG WinLoadString(HAB /*hab*/, HMODULE hmod, ULONG idString, LONG cchBufferMax, PSZ pszBuffer) {
    if (!pszBuffer || cchBufferMax <= 0) {
        return 0;
    }
    const std::string* text = find_string_resource(hmod, idString);
    if (!text) {
        pszBuffer[0] = '\0';
        return 0;
    }
    size_t n = std::min<size_t>(text->size(), static_cast<size_t>(cchBufferMax - 1));
    std::memcpy(pszBuffer, text->data(), n);
    pszBuffer[n] = '\0';
    return static_cast<LONG>(n);
}

// ---- The system atom table -------------------------------------------------

namespace {

constexpr HATOMTBL system_atom_table = 1;
constexpr ATOM first_atom = 0xC000;

struct AtomEntry {
    std::string name;
    ULONG uses;
};
std::mutex atom_lock;
std::map<ATOM, AtomEntry> atoms;
ATOM next_atom = first_atom;

ATOM find_atom_locked(PCSZ name) {
    for (auto& [atom, entry] : atoms) {
        if (strcasecmp(entry.name.c_str(), name) == 0) {
            return atom;
        }
    }
    return 0;
}

}  // namespace

HATOMTBL WinQuerySystemAtomTable() {
    return system_atom_table;
}

ATOM WinAddAtom(HATOMTBL hAtomTbl, PCSZ pszAtomName) {
    if (hAtomTbl != system_atom_table || !pszAtomName || !*pszAtomName) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(atom_lock);
    if (ATOM atom = find_atom_locked(pszAtomName)) {
        ++atoms[atom].uses;
        return atom;
    }
    if (next_atom == 0xFFFF) {
        return 0;
    }
    ATOM atom = next_atom++;
    atoms[atom] = AtomEntry{pszAtomName, 1};
    return atom;
}

ATOM WinFindAtom(HATOMTBL hAtomTbl, PCSZ pszAtomName) {
    if (hAtomTbl != system_atom_table || !pszAtomName) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(atom_lock);
    return find_atom_locked(pszAtomName);
}

ATOM WinDeleteAtom(HATOMTBL hAtomTbl, ATOM atom) {
    if (hAtomTbl != system_atom_table) {
        return atom;
    }
    std::lock_guard<std::mutex> guard(atom_lock);
    auto it = atoms.find(atom);
    if (it == atoms.end()) {
        return 0;
    }
    if (--it->second.uses == 0) {
        atoms.erase(it);
        return 0;
    }
    return atom;
}

ULONG WinQueryAtomLength(HATOMTBL hAtomTbl, ATOM atom) {
    if (hAtomTbl != system_atom_table) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(atom_lock);
    auto it = atoms.find(atom);
    return it == atoms.end() ? 0 : static_cast<ULONG>(it->second.name.size());
}

ULONG WinQueryAtomName(HATOMTBL hAtomTbl, ATOM atom, PSZ pchBuffer, ULONG cchBufferMax) {
    if (hAtomTbl != system_atom_table || !pchBuffer || cchBufferMax == 0) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(atom_lock);
    auto it = atoms.find(atom);
    if (it == atoms.end()) {
        pchBuffer[0] = '\0';
        return 0;
    }
    size_t n = std::min<size_t>(it->second.name.size(), cchBufferMax - 1);
    std::memcpy(pchBuffer, it->second.name.data(), n);
    pchBuffer[n] = '\0';
    return static_cast<ULONG>(n);
}
