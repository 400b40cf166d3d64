// Where the graphics driver keeps the shaders it compiled, decided before the
// driver loads (it reads the environment once, when the first window opens).
#pragma once

// Mesa keeps the index of its on-disk shader cache in a sparse file that it
// maps into memory. On a full disk the first touch of a page of it with no
// room behind it is a SIGBUS in the render thread, and the process is gone (a
// new shader is all it takes: the dialog after an import that filled the disk,
// or the first frame of a start on a full disk). So the cache goes where a full
// disk cannot reach it: into the session's runtime folder when that is a memory
// file system (shaders then compile once per session, not once per start: on
// the software rasteriser that is most of a start), and off when there is no
// such folder. Other drivers read none of these variables, and a choice the
// user made in the environment (either variable named below) stands.
void placeShaderCache();
