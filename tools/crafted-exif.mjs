// Exif segments built by hand for the tests and benchmarks that need a shape
// no camera writes: directories that point back at each other, values that
// overlap, and JPEGs that carry many such segments.
//
//   loopedExifSegment({ littleEndian })  one APP1 of about 64 KB
//   withSegments(jpeg, segments)         the JPEG with segments after its SOI
//   withSecondDirectoryPastSegment(jpeg) the JPEG with an unreadable IFD1

const EXIF_HEADER = Buffer.from('Exif\0\0', 'binary');
const TIFF_HEADER_SIZE = 8;
const ENTRY_SIZE = 12;
const LARGEST_PAYLOAD = 65533;

const tag = { exif: 0x8769, gps: 0x8825, interop: 0xA005, firstPrivate: 0xC000 };
const type = { undefined: 7, long: 4 };

// An APP1 whose payload fills a segment: an IFD0 of about 5,400 entries,
// each an UNDEFINED value that runs from the first directory to the end of
// the TIFF data, so that every value spans the segment. IFD0's Exif and GPS
// pointers, the Exif directory's interoperability pointer (the Exif
// directory is IFD0 itself) and IFD0's link to a second directory all lead
// back to IFD0.
export function loopedExifSegment({ littleEndian = true } = {}) {
  const tiffLength = LARGEST_PAYLOAD - EXIF_HEADER.length;
  const pointers = [tag.exif, tag.gps, tag.interop];
  const entries = Math.floor((tiffLength - TIFF_HEADER_SIZE - 6) / ENTRY_SIZE);
  const tiff = Buffer.alloc(tiffLength);
  const u16 = (value, at) => (littleEndian ? tiff.writeUInt16LE(value, at) : tiff.writeUInt16BE(value, at));
  const u32 = (value, at) => (littleEndian ? tiff.writeUInt32LE(value, at) : tiff.writeUInt32BE(value, at));
  tiff.write(littleEndian ? 'II' : 'MM', 0, 'latin1');
  u16(42, 2);
  u32(TIFF_HEADER_SIZE, 4);
  u16(entries, TIFF_HEADER_SIZE);
  // Tags in ascending order, as TIFF wants them: the three pointers, then
  // private tags.
  for (let i = 0; i < entries; i++) {
    const at = TIFF_HEADER_SIZE + 2 + ENTRY_SIZE * i;
    if (i < pointers.length) {
      u16(pointers[i], at);
      u16(type.long, at + 2);
      u32(1, at + 4);
    } else {
      u16(tag.firstPrivate + i, at);
      u16(type.undefined, at + 2);
      u32(tiffLength - TIFF_HEADER_SIZE, at + 4);
    }
    u32(TIFF_HEADER_SIZE, at + 8);
  }
  u32(TIFF_HEADER_SIZE, TIFF_HEADER_SIZE + 2 + ENTRY_SIZE * entries);
  return segment(0xE1, Buffer.concat([EXIF_HEADER, tiff]));
}

// FF, the marker, the big-endian length and the payload.
export function segment(marker, payload) {
  if (payload.length > LARGEST_PAYLOAD) throw new Error(`a payload of ${payload.length} bytes does not fit a segment`);
  const head = Buffer.from([0xFF, marker, (payload.length + 2) >> 8, (payload.length + 2) & 0xFF]);
  return Buffer.concat([head, payload]);
}

export function withSegments(jpeg, segments) {
  return Buffer.concat([jpeg.subarray(0, 2), ...segments, jpeg.subarray(2)]);
}

// The JPEG with the entry count of its first Exif segment's second
// directory (IFD1) set to 65,535, so that the directory runs past the
// segment's end while the thumbnail stays where it was.
export function withSecondDirectoryPastSegment(jpeg) {
  const out = Buffer.from(jpeg);
  for (let at = 2; at + 4 <= out.length && out[at] === 0xFF && out[at + 1] !== 0xDA;) {
    const length = out.readUInt16BE(at + 2);
    if (out[at + 1] === 0xE1 && out.toString('latin1', at + 4, at + 10) === 'Exif\0\0') {
      const tiff = at + 10;
      const le = out.toString('latin1', tiff, tiff + 2) === 'II';
      const u16 = (p) => (le ? out.readUInt16LE(p) : out.readUInt16BE(p));
      const u32 = (p) => (le ? out.readUInt32LE(p) : out.readUInt32BE(p));
      const ifd0 = tiff + u32(tiff + 4);
      const ifd1 = tiff + u32(ifd0 + 2 + ENTRY_SIZE * u16(ifd0));
      if (ifd1 === tiff) throw new Error('the Exif segment links no second directory');
      out.writeUInt16BE(0xFFFF, ifd1);
      return out;
    }
    at += 2 + length;
  }
  throw new Error('no Exif segment');
}
