"""The screen as the program drew it: RGB565 values (numpy uint16, h x w),
read from the X server with XGetImage or from an `xwd` dump, and saved as a
PNG for a failure's record.

    python3 screen.py shot.xwd x,y ...   # the 565 values at those points
"""
import ctypes
import ctypes.util
import os
import struct
import sys
import time

import numpy as np

WHITE, BLACK = 0xFFFF, 0x0000


def xwd_to_565(d):
    """An `xwd` dump as RGB565 values (numpy uint16, h x w)."""
    (hsize, _ver, _fmt, depth, w, h, _xoff, byte_order, _bu, _bbo, _bpad, bpp, bpl, _vc,
     rmask, gmask, bmask, _bits, _cme, ncolors) = struct.unpack('>20I', d[:80])
    data = d[hsize + ncolors * 12:]
    return pixels_to_565(data, w, h, bpp, bpl, byte_order, depth, rmask, gmask, bmask)


def pixels_to_565(data, w, h, bpp, bpl, byte_order, depth, rmask, gmask, bmask):
    """Exact on 16-bit servers; on 24-bit ones truncation recovers what the
    program drew (SDL widens 565 by plain shifts)."""
    end = '<' if byte_order == 0 else '>'
    if bpp == 24:
        b = np.frombuffer(data[:bpl * h], np.uint8).reshape(h, bpl)[:, :3 * w].reshape(h, w, 3).astype(np.uint32)
        lo, hi = (b[..., 0], b[..., 2]) if byte_order == 0 else (b[..., 2], b[..., 0])
        px = lo | b[..., 1] << 8 | hi << 16
    else:
        dt = np.dtype({16: np.uint16, 32: np.uint32}[bpp]).newbyteorder(end)
        px = np.frombuffer(data[:bpl * h], dt).reshape(h, bpl * 8 // bpp)[:, :w].astype(np.uint32)
    if depth == 16 and (rmask, gmask, bmask) == (0xF800, 0x07E0, 0x001F):
        return px.astype(np.uint16)

    def chan(m, bits):
        v = (px & m) >> ((m & -m).bit_length() - 1)
        return v >> (bin(m).count('1') - bits)
    return (chan(rmask, 5) << 11 | chan(gmask, 6) << 5 | chan(bmask, 5)).astype(np.uint16)


def rgb565(r, g, b):
    return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3


def save_png(shot, path):
    """Widens 565 by bit replication, as an image viewer would show it."""
    from PIL import Image
    s = shot.astype(np.uint32)
    r, g, b = s >> 11, (s >> 5) & 0x3F, s & 0x1F
    rgb = np.dstack([(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)]).astype(np.uint8)
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    Image.fromarray(rgb, 'RGB').save(path)


class _XImageFuncs(ctypes.Structure):
    _fields_ = [('create_image', ctypes.c_void_p),
                ('destroy_image', ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)),
                ('get_pixel', ctypes.c_void_p), ('put_pixel', ctypes.c_void_p),
                ('sub_image', ctypes.c_void_p), ('add_pixel', ctypes.c_void_p)]


class _XImage(ctypes.Structure):
    _fields_ = [('width', ctypes.c_int), ('height', ctypes.c_int), ('xoffset', ctypes.c_int),
                ('format', ctypes.c_int), ('data', ctypes.c_void_p), ('byte_order', ctypes.c_int),
                ('bitmap_unit', ctypes.c_int), ('bitmap_bit_order', ctypes.c_int),
                ('bitmap_pad', ctypes.c_int), ('depth', ctypes.c_int), ('bytes_per_line', ctypes.c_int),
                ('bits_per_pixel', ctypes.c_int), ('red_mask', ctypes.c_ulong),
                ('green_mask', ctypes.c_ulong), ('blue_mask', ctypes.c_ulong),
                ('obdata', ctypes.c_void_p), ('f', _XImageFuncs)]


class ScreenGrabber:
    """XGetImage of the root through libX11: the server's own pixels, with no
    colormap translation (xwd -root translates per window colormap once a
    window with its own colormap shares the screen with the bare root, and
    then misreads the root), and no process per screenshot."""

    def __init__(self, display):
        self.x = ctypes.CDLL(ctypes.util.find_library('X11') or 'libX11.so.6')
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.POINTER(_XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.dpy = None
        for _ in range(50):
            self.dpy = self.x.XOpenDisplay(display.encode())
            if self.dpy:
                break
            time.sleep(0.05)
        if not self.dpy:
            raise RuntimeError('cannot open display ' + display)
        self.root = self.x.XDefaultRootWindow(self.dpy)

    def grab(self, w, h):
        ZPIXMAP, ALL_PLANES = 2, ctypes.c_ulong(-1).value
        im = self.x.XGetImage(self.dpy, self.root, 0, 0, w, h, ALL_PLANES, ZPIXMAP)
        if not im:
            raise RuntimeError('XGetImage failed')
        try:
            i = im.contents
            raw = ctypes.string_at(i.data, i.bytes_per_line * i.height)
            return pixels_to_565(raw, i.width, i.height, i.bits_per_pixel, i.bytes_per_line,
                                 i.byte_order, i.depth, i.red_mask, i.green_mask, i.blue_mask)
        finally:
            im.contents.f.destroy_image(ctypes.cast(im, ctypes.c_void_p))

    def close(self):
        if self.dpy:
            self.x.XCloseDisplay(self.dpy)
            self.dpy = None


if __name__ == '__main__':
    with open(sys.argv[1], 'rb') as f:
        s = xwd_to_565(f.read())
    for xy in sys.argv[2:]:
        x, y = map(int, xy.split(','))
        print('%d,%d 0x%04X' % (x, y, s[y, x]))
