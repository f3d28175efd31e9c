// libtiff's and giflib's codecs over memory buffers, for the interoperability tests and the
// benchmarks of the compression codecs.
#pragma once

#include <gif_lib.h>
#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace packpeers {

using Bytes = std::vector<unsigned char>;

// --- TIFF: one strip of one row of 8-bit samples in a memory file -------------------------

struct MemFile {
  Bytes* data;
  size_t pos = 0;
};

inline tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  const size_t avail = f->pos < f->data->size() ? f->data->size() - f->pos : 0;
  const size_t count = size_t(n) < avail ? size_t(n) : avail;
  std::memcpy(buf, f->data->data() + f->pos, count);
  f->pos += count;
  return tmsize_t(count);
}
inline tmsize_t MemWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  if (f->pos + size_t(n) > f->data->size()) f->data->resize(f->pos + size_t(n));
  std::memcpy(f->data->data() + f->pos, buf, size_t(n));
  f->pos += size_t(n);
  return n;
}
inline toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemFile*>(h);
  const size_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->data->size() : 0;
  f->pos = size_t(int64_t(base) + int64_t(off));
  return f->pos;
}
inline int MemClose(thandle_t) {
  return 0;
}
inline toff_t MemSize(thandle_t h) {
  return static_cast<MemFile*>(h)->data->size();
}
inline int MemMap(thandle_t, void**, toff_t*) {
  return 0;
}
inline void MemUnmap(thandle_t, void*, toff_t) {}

inline TIFF* MemOpen(MemFile* f, const char* mode) {
  TIFFSetWarningHandler(nullptr);
  TIFFSetErrorHandler(nullptr);
  return TIFFClientOpen("memory", mode, f, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                        MemUnmap);
}

// Writes `size` bytes as one row into `file`, compressed by libtiff (raw == nullptr) or given
// already packed in `raw`.
inline void TiffWriteInto(Bytes* file, const unsigned char* plain, size_t size,
                          uint16_t compression, const Bytes* raw = nullptr) {
  file->clear();
  MemFile f{file};
  TIFF* tif = MemOpen(&f, "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(size));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1u);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  if (raw)
    TIFFWriteRawStrip(tif, 0, const_cast<unsigned char*>(raw->data()), tmsize_t(raw->size()));
  else
    TIFFWriteEncodedStrip(tif, 0, const_cast<unsigned char*>(plain), tmsize_t(size));
  TIFFClose(tif);
}

inline Bytes TiffWrite(const unsigned char* plain, size_t size, uint16_t compression,
                       const Bytes* raw = nullptr) {
  Bytes file;
  TiffWriteInto(&file, plain, size, compression, raw);
  return file;
}

// The packed strip as stored.
inline Bytes TiffReadRaw(const Bytes& file) {
  MemFile f{const_cast<Bytes*>(&file)};
  TIFF* tif = MemOpen(&f, "r");
  Bytes raw(size_t(TIFFRawStripSize(tif, 0)));
  raw.resize(size_t(TIFFReadRawStrip(tif, 0, raw.data(), tmsize_t(raw.size()))));
  TIFFClose(tif);
  return raw;
}

// Decodes the strip into out; returns the bytes decoded, or -1 when libtiff reports an error.
inline long TiffDecodeInto(const Bytes& file, unsigned char* out, size_t size) {
  MemFile f{const_cast<Bytes*>(&file)};
  TIFF* tif = MemOpen(&f, "r");
  const tmsize_t n = TIFFReadEncodedStrip(tif, 0, out, tmsize_t(size));
  TIFFClose(tif);
  return long(n);
}

inline Bytes TiffReadDecoded(const Bytes& file, size_t size) {
  Bytes plain(size);
  const long n = TiffDecodeInto(file, plain.data(), size);
  plain.resize(n < 0 ? 0 : size_t(n));
  return plain;
}

// --- GIF: one image of 8-bit pixels with a 256-entry colour table ---------------------------

struct GifBuffer {
  Bytes data;
};

struct GifSource {
  const Bytes* data;
  size_t pos = 0;
};

inline int GifPut(GifFileType* gif, const GifByteType* bytes, int n) {
  auto* b = static_cast<GifBuffer*>(gif->UserData);
  b->data.insert(b->data.end(), bytes, bytes + n);
  return n;
}
inline int GifGet(GifFileType* gif, GifByteType* bytes, int n) {
  auto* b = static_cast<GifSource*>(gif->UserData);
  const size_t avail = b->data->size() - b->pos;
  const size_t count = size_t(n) < avail ? size_t(n) : avail;
  std::memcpy(bytes, b->data->data() + b->pos, count);
  b->pos += count;
  return int(count);
}

// giflib's encoding of width x height pixels into a whole GIF file in `out`. giflib masks
// the pixels in place (a no-op for 8-bit pixels), hence the mutable buffer.
inline void GifEncodeInto(Bytes* out, unsigned char* pixels, int width, int height) {
  GifBuffer b{std::move(*out)};
  b.data.clear();
  int error = 0;
  GifFileType* gif = EGifOpen(&b, GifPut, &error);
  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  EGifPutScreenDesc(gif, width, height, 8, 0, map);
  EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
  EGifPutLine(gif, pixels, width * height);
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  *out = std::move(b.data);
}

inline Bytes GifEncode(const unsigned char* pixels, int width, int height) {
  Bytes line(pixels, pixels + size_t(width) * size_t(height)), out;
  GifEncodeInto(&out, line.data(), width, height);
  return out;
}

// The LZW stream of the first image of a GIF file (its sub-blocks joined); empty if the file
// is not as GifEncode writes it.
inline Bytes GifLzwStream(const Bytes& gif, int* minCodeSize) {
  size_t p = 13;
  if (gif.size() < p) return {};
  if (gif[10] & 0x80) p += 3u << ((gif[10] & 7) + 1);
  while (p < gif.size() && gif[p] == 0x21) {  // extensions
    p += 2;
    while (p < gif.size() && gif[p]) p += gif[p] + 1u;
    ++p;
  }
  if (p + 11 > gif.size() || gif[p] != 0x2C) return {};
  if (gif[p + 9] & 0x80) p += 3u << ((gif[p + 9] & 7) + 1);
  p += 10;
  *minCodeSize = gif[p++];
  Bytes lzw;
  while (p < gif.size() && gif[p]) {
    const size_t n = gif[p];
    lzw.insert(lzw.end(), gif.begin() + long(p + 1), gif.begin() + long(p + 1 + n));
    p += n + 1;
  }
  return lzw;
}

// A GIF file around an LZW stream of minimum code size 8.
inline Bytes GifWrap(const Bytes& lzw, int width, int height) {
  Bytes g = {'G', 'I', 'F', '8', '9', 'a'};
  auto put16 = [&](int v) {
    g.push_back(static_cast<unsigned char>(v));
    g.push_back(static_cast<unsigned char>(v >> 8));
  };
  put16(width);
  put16(height);
  g.insert(g.end(), {0xF7, 0, 0});  // global table of 256 colours
  for (int i = 0; i < 256; ++i) g.insert(g.end(), 3, static_cast<unsigned char>(i));
  g.push_back(0x2C);
  put16(0);
  put16(0);
  put16(width);
  put16(height);
  g.push_back(0);
  g.push_back(8);
  for (size_t i = 0; i < lzw.size(); i += 255) {
    const size_t n = lzw.size() - i < 255 ? lzw.size() - i : 255;
    g.push_back(static_cast<unsigned char>(n));
    g.insert(g.end(), lzw.begin() + long(i), lzw.begin() + long(i + n));
  }
  g.push_back(0);
  g.push_back(0x3B);
  return g;
}

// giflib's decoding of the first image into out (room for size pixels); false when giflib
// reports an error or the image has another size.
inline bool GifDecodeInto(const Bytes& file, unsigned char* out, size_t size) {
  GifSource in{&file};
  int error = 0;
  GifFileType* gif = DGifOpen(&in, GifGet, &error);
  if (!gif) return false;
  bool ok = false;
  GifRecordType type;
  while (DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
    if (type == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType* ext;
      if (DGifGetExtension(gif, &code, &ext) != GIF_OK) break;
      while (ext && DGifGetExtensionNext(gif, &ext) == GIF_OK) {
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK) break;
    ok = size_t(gif->Image.Width) * size_t(gif->Image.Height) == size &&
         DGifGetLine(gif, out, int(size)) == GIF_OK;
    break;
  }
  DGifCloseFile(gif, &error);
  return ok;
}

inline Bytes GifDecode(const Bytes& file, size_t size) {
  Bytes pixels(size);
  if (!GifDecodeInto(file, pixels.data(), size)) pixels.clear();
  return pixels;
}

}  // namespace packpeers
