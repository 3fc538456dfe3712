// The one translation unit that holds the implementations of the stb libraries (Debian's
// libstb-dev ships them as headers). Decoding is limited to TGA and BMP (JPEG and PNG have
// readers on libjpeg and libpng) and to what a texture can hold.
#define STBI_MAX_DIMENSIONS 32768
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_DXT_IMPLEMENTATION

#include <stb_image.h>
#include <stb_image_write.h>
#include <stb_image_resize.h>
#include <stb_dxt.h>
