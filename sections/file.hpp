#pragma once
/// An open C file that closes itself, for code that reads or writes through
/// the C library (the decoders and writers hand these to outside libraries).

#include <cstdio>
#include <memory>

namespace melodrome::sections {

struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

/// Closed when it goes out of scope; call `std::fclose(file.release())`
/// where the result of closing matters.
using File = std::unique_ptr<std::FILE, FileClose>;

}  // namespace melodrome::sections
