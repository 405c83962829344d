// The installer program: install [no arguments], started in the directory
// that holds the files to install.
#include "install/installation.h"

int main() {
    return run_installer();
}
