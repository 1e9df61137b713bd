// libjpeg's headers, in the order they need (jpeglib.h expects stdio first).
#pragma once

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>
