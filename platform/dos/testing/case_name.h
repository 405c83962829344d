// Names of the cases of a parameterised test, for GoogleTest's name
// generators: a case's own description, readable in every test list.
#pragma once

#include <cctype>
#include <string>

// "older under Make All" -> "older_under_Make_All": letters and digits stay,
// everything else becomes '_'.
inline std::string case_name(std::string what) {
    for (char& c : what) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return what;
}
