// Brings the process up: crash reporting, the window, the settings and the root.
#pragma once

int tambrelMain(int argc, char *argv[]);
