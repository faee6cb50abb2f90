// Files the program reads or streams itself (the kit's writers go through
// kit/iofile.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The whole of the file at path (UTF-8) when it is a regular file of less
// than 16 MiB. Opened without blocking and checked on the open file, so a
// FIFO or device of that name is skipped, never waited on.
bool ReadRegularFile(const std::string& path, std::vector<unsigned char>& bytes);

// Asks the system to start writing bytes [from, to) of an open file to disk
// now, without waiting, so a long recording leaves no pile of dirty pages for
// the last flush. Only a hint: nothing happens where there is no such call.
void StartWriteBack(FILE* file, int64_t from, int64_t to);
