// heif-dump: what the engine's HEIF parser finds in a file: the primary
// image, the canvas, rotation, ICC, Exif and XMP sizes and every tile; with
// --tree also the box tree, with --log everything the parser reads.
//
//   heif-dump FILE.heic [--tree] [--log]
#include <iostream>
#include <string>

#include "heif/tests/extraction.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: heif-dump FILE.heic [--tree] [--log]\n";
    return 2;
  }
  bool tree = false;
  int level = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--tree") tree = true;
    else if (option == "--log") level = 3;
  }
  try {
    const heif_test::Extraction e = heif_test::extract(heif_test::read_file(argv[1]), level);
    std::cout << heif_test::describe(e);
    if (tree) std::cout << e.parser->tree().toStyledString();
    return e.code == 0 ? 0 : 1;
  } catch (const std::exception& error) {
    std::cerr << "heif-dump: " << error.what() << '\n';
    return 1;
  }
}
