// The command processor program: cmd /c FILE [ARGS] or cmd /c COMMAND.
#include "platform/cmd/processor.h"

int main(int argc, char** argv) {
    return cmd_main(argc, argv);
}
