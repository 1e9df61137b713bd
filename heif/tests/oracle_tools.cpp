/*
 * Makes a temporary folder, runs shell commands and hands back what they print or write. dec265
 * stores its stream through Scratch, calls run, then reads the decoded file from the same folder.
 * Failed folder creation, writes and commands surface as exceptions. The folder goes with its
 * Scratch object, so returned paths are useful only while that object lives.
 */
#include "heif/tests/oracle_tools.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace heif_test {

Scratch::Scratch() {
  std::string name = (std::filesystem::temp_directory_path() / "heif-tests-XXXXXX").string();
  // mkdtemp replaces the six X's inside name itself, so the folder's real path is known only after
  // this call.
  if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("no scratch folder");
  dir_ = name;
}

Scratch::~Scratch() {
  // With an error_code, remove_all reports failure without throwing filesystem_error out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string Scratch::write(const std::string& name, const Bytes& bytes) const {
  const std::string at = path(name);
  std::ofstream out(at, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + at);
  return at;
}

std::string run(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>/dev/null").c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string output;
  std::array<char, 4096> buffer;
  while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) output.append(buffer.data(), n);
  // release() gives up ownership first, so the pipe is closed once and its exit status can be
  // checked.
  const int status = pclose(pipe.release());
  if (status != 0) throw std::runtime_error(command + " failed");
  return output;
}

Bytes dec265(const Scratch& scratch, const Bytes& stream, bool length_prefixed) {
  const std::string in = scratch.write(length_prefixed ? "nal.bin" : "stream.265", stream);
  const std::string out = scratch.path("decoded.yuv");
  // Without this, a decode that wrote nothing could return the previous call's picture.
  std::filesystem::remove(out);
  run("libde265-dec265 -q -t 0 " + std::string(length_prefixed ? "-n " : "") + "-o " + out + " " + in);
  return read_file(out);
}

}  // namespace heif_test
