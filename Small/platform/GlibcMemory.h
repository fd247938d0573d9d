#pragma once

// The C library's allocator for a program that holds lists of a million names and drops whole lists: an
// allocation of a megabyte or more gets pages of its own, given back to the system when it is freed.
// Left to itself, the allocator raises that threshold after the first big free, and the lists one thread
// drops stay as free heap in the process beside the next ones. Call once, first thing in main.
void giveBigBlocksBack();
