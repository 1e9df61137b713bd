// Two-dimensional arrays for C-style callers: `count` row pointers into one
// zero-filled block of cols x count elements.
#pragma once

namespace qz {

// Each allocates the rows and the block, stores the row array in *rows and
// answers cols x count; on failure (also for cols or count below 1, or a
// block larger than PTRDIFF_MAX bytes) answers -1 and stores null.
long get2DmemC(unsigned char*** rows, int cols, int count);
long get2DmemF(float*** rows, int cols, int count);
long get2DmemI(int*** rows, int cols, int count);

// Free the block and the row array; null is allowed.
void free2DmemC(unsigned char** rows);
void free2DmemF(float** rows);
void free2DmemI(int** rows);

}  // namespace qz
