// Process entry point: everything else lives in the library.
#include "app/startup.h"

int main(int argc, char *argv[])
{
    return tambrelMain(argc, argv);
}
