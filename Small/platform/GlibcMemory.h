#pragma once

// The C library's allocator for a program that holds lists of a million names and drops whole lists: an
// allocation of a megabyte or more gets pages of its own, given back to the system when it is freed.
// Left to itself, the allocator raises that threshold after the first big free, and the lists one thread
// drops stay as free heap in the process beside the next ones. One heap for every thread: the threads that
// sort a folder's parts make a few large blocks each, and a heap of their own apiece would hold memory
// and slow the window's start. Call once, first thing in main.
void setUpMemory();
