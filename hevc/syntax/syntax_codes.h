// The result codes of the parameter-set and slice-header parsers and checks,
// by what they refuse. Their texts are in base/error_text.cpp.
#pragma once

#include "hevc_dec.h"

namespace wqkhevc::code {

// Warnings: the set is kept and the slice decoded.
inline constexpr hevc_error_t maxDecPicBuffering = 4;
// The stop-bit codes are what HeaderParser::stopBit() returns when the bit after the last field is
// not 1. The parser still aligns the reader and finishes. Warnings are positive and errors
// negative, so the sign tells them apart.
inline constexpr hevc_error_t vpsStopBit = 9;
inline constexpr hevc_error_t spsStopBit = 10;
inline constexpr hevc_error_t ppsStopBit = 11;
inline constexpr hevc_error_t interHierarchyDepth = 12;
inline constexpr hevc_error_t intraHierarchyDepth = 13;

// Errors start here. Each value is written out and the numbers have gaps, such as -966 and -964,
// so adding a constant does not shift the others.
inline constexpr hevc_error_t entropyError = -897;
inline constexpr hevc_error_t sliceTypeForNal = -896;

inline constexpr hevc_error_t vpsId = -968;
inline constexpr hevc_error_t vpsMaxSubLayers = -967;
inline constexpr hevc_error_t vpsReorderPics = -965;
inline constexpr hevc_error_t vpsHrdCount = -963;

inline constexpr hevc_error_t spsVpsId = -961;
inline constexpr hevc_error_t spsMaxSubLayers = -960;
inline constexpr hevc_error_t spsId = -959;
// Returned by parseSps() itself for a chroma_format_idc above 3. Format 3 is valid syntax and gets
// through the parser.
inline constexpr hevc_error_t chromaFormat = -958;
// A stream this decoder does not reconstruct: 4:4:4, luma and chroma of
// different sample sizes, range-extension tools beyond those it implements.
inline constexpr hevc_error_t unsupported = -957;
inline constexpr hevc_error_t conformanceWindow = -956;
// The parser stores depths with the 8 already added, so a coded 2 is checked as 10.
inline constexpr hevc_error_t bitDepthLuma = -954;
inline constexpr hevc_error_t bitDepthChroma = -953;
// Not the only outcome of an overlong POC length: parseSps() throws CorruptedBitstreamExpt when
// long-term entries would have to be read with it.
inline constexpr hevc_error_t pocLsbBits = -952;
inline constexpr hevc_error_t spsReorderPics = -951;
inline constexpr hevc_error_t pcmMinSize = -949;
inline constexpr hevc_error_t pcmMaxSize = -948;
// parseSps() does not return this for too many sets; it throws
// CorruptedBitstreamRpsParamsException before reading any of them.
inline constexpr hevc_error_t shortTermRpsCount = -946;
// Returned by parseSps() before any lt_poc_lsb entry is written.
inline constexpr hevc_error_t longTermRpsCount = -945;
inline constexpr hevc_error_t rpsNegativePics = -944;
inline constexpr hevc_error_t rpsPositivePics = -943;
inline constexpr hevc_error_t sliceRps = -942;
// A side above 65535 samples reaches the checks as 0, because pictureSide() maps it there, so
// refusing zero covers both cases.
inline constexpr hevc_error_t picWidth = -941;
inline constexpr hevc_error_t picHeight = -940;

inline constexpr hevc_error_t ppsId = -939;
inline constexpr hevc_error_t ppsSpsId = -938;
inline constexpr hevc_error_t refIdxL0Default = -937;
inline constexpr hevc_error_t refIdxL1Default = -936;
inline constexpr hevc_error_t initQp = -935;
inline constexpr hevc_error_t cuQpDeltaDepth = -934;
inline constexpr hevc_error_t ppsCbQpOffset = -933;
inline constexpr hevc_error_t ppsCrQpOffset = -932;
// TileLayout tests the tile counts again for itself, but throws CorruptedBitstreamExpt instead of
// returning a code.
inline constexpr hevc_error_t tileColumns = -929;
inline constexpr hevc_error_t tileRows = -928;
inline constexpr hevc_error_t ppsBetaOffset = -927;
inline constexpr hevc_error_t ppsTcOffset = -926;
inline constexpr hevc_error_t scalingListNotEnabled = -925;
inline constexpr hevc_error_t parallelMergeLevel = -924;
inline constexpr hevc_error_t chromaQpOffsetListLength = -923;
inline constexpr hevc_error_t chromaQpOffsetListValue = -922;
inline constexpr hevc_error_t rpsRange = -921;

// A value outside its range that has no code of its own.
inline constexpr hevc_error_t spsSyntax = -919;
inline constexpr hevc_error_t ppsSyntax = -918;
inline constexpr hevc_error_t sliceSyntax = -917;

inline constexpr hevc_error_t slicePpsId = -916;
inline constexpr hevc_error_t sliceAddress = -915;
inline constexpr hevc_error_t sliceType = -914;
inline constexpr hevc_error_t refIdxL0Active = -909;
inline constexpr hevc_error_t refIdxL1Active = -908;
inline constexpr hevc_error_t mergeCandidates = -907;
inline constexpr hevc_error_t sliceQp = -906;
inline constexpr hevc_error_t sliceCbQpOffset = -905;
inline constexpr hevc_error_t sliceCrQpOffset = -904;
inline constexpr hevc_error_t sliceBetaOffset = -903;
inline constexpr hevc_error_t sliceTcOffset = -902;

}  // namespace wqkhevc::code
