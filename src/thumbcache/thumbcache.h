// The thumbnail cache on disk, in the form the freedesktop thumbnail
// standard gives it, so that other programs use ours and we theirs: PNGs of
// at most 128x128 in $XDG_CACHE_HOME/thumbnails/normal/ (else
// ~/.cache/thumbnails/normal/), each named by the MD5 of its picture's URI
// and tagged with that URI and the picture's modification time. It knows
// nothing of the viewer; it only writes: a cached thumbnail is read as any
// other picture is, by the decoder.
#pragma once
#include <SDL.h>

#include <string>

constexpr int THUMBCACHE_NORMAL_SIDE = 128;

// The file URI of an absolute path, each byte outside what a URI's path
// may hold as it is written %XX (upper-case hex).
std::string thumbcache_uri(const char *absolute_path);
// The MD5 of text, its 16 bytes.
void thumbcache_md5(const std::string &text, Uint8 md5[16]);
// The folder of thumbnails of that size ("normal", "large"), ending in
// "/": under $XDG_CACHE_HOME where that is an absolute path, else under
// $HOME/.cache; empty with neither.
std::string thumbcache_folder(const char *size);
// Where the thumbnail of the picture of that URI is in the folder.
std::string thumbcache_path(const std::string &folder, const std::string &uri);
// Writes the 5-6-5 thumbnail (at most 128 a side) as the normal-sized one
// of the picture of that URI and modification time, whose own size is
// own_w x own_h: the folders made 0700 where missing, the file 0600,
// written under a temporary name in the same folder and renamed. False,
// and nothing left behind, where it cannot be.
bool thumbcache_write(const std::string &uri, Uint64 mtime, SDL_Surface *thumb, int own_w, int own_h);
