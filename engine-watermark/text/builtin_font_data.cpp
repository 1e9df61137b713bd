// The built-in font files as read-only data of the program. The build names
// each file in a KESTROVA_FONT_* definition; the assembler copies its bytes
// in, so no generated source and no run-time file is needed.
#define KESTROVA_EMBED_FONT(symbol, path)     \
  __asm__(".pushsection .rodata." #symbol     \
          ",\"a\",@progbits\n"                \
          ".balign 16\n"                      \
          ".globl " #symbol                   \
          "\n"                                \
          ".hidden " #symbol "\n" #symbol     \
          ":\n"                               \
          ".incbin \"" path                   \
          "\"\n"                              \
          ".globl " #symbol                   \
          "_end\n"                            \
          ".hidden " #symbol "_end\n" #symbol \
          "_end:\n"                           \
          ".popsection\n")

KESTROVA_EMBED_FONT(kestrova_font_latin, KESTROVA_FONT_LATIN);
KESTROVA_EMBED_FONT(kestrova_font_hebrew, KESTROVA_FONT_HEBREW);
KESTROVA_EMBED_FONT(kestrova_font_arabic, KESTROVA_FONT_ARABIC);
