"""Photos as they come off a camera or phone: one too big for the memory
is shown reduced but labelled and zoomed at its own size, and one stored
sideways with an EXIF orientation is shown upright."""
import os

from checks import all_pixels, pixel_is
from harness import Case
from layers import label_is
from screen import BLACK

FLAT = (181, 190, 222)      # 0xB5FB in 5-6-5
FLAT_565 = 0xB5FB


def make_flat_jpeg(path, size, colour=FLAT):
    from PIL import Image
    Image.new('RGB', size, colour).save(path, quality=95)
    return path


def make_sideways_jpeg(path, orientation):
    """64x48 as stored: red on the left, blue on the right. Orientation 6
    says it is to be turned a quarter clockwise: upright it is 48x64, red
    on top."""
    from PIL import Image
    img = Image.new('RGB', (64, 48), (255, 0, 0))
    img.paste((0, 0, 255), (32, 0, 64, 48))
    exif = Image.Exif()
    exif[0x0112] = orientation
    img.save(path, quality=95, exif=exif.tobytes())
    return path


def make_jpeg_with_thumbnail(path, size, colour, thumb_colour):
    """A flat photo carrying an EXIF thumbnail of another colour: IFD0
    empty, IFD1 pointing at a 160x120 JPEG right after it."""
    import io
    import struct
    from PIL import Image

    def jpeg(size, colour):
        out = io.BytesIO()
        Image.new('RGB', size, colour).save(out, 'JPEG', quality=95)
        return out.getvalue()
    thumb = jpeg((160, 120), thumb_colour)
    tiff = b'II*\0' + struct.pack('<IHI', 8, 0, 14)
    tiff += struct.pack('<HHHIIHHIII', 2, 0x0201, 4, 1, 14 + 30, 0x0202, 4, 1, len(thumb), 0) + thumb
    app1 = b'Exif\0\0' + tiff
    photo = jpeg(size, colour)
    with open(path, 'wb') as f:
        f.write(photo[:2] + b'\xff\xe1' + struct.pack('>H', len(app1) + 2) + app1 + photo[2:])
    return path


class PhotoTests:
    profile = None

    def test_too_big_for_the_memory_shown_at_its_own_size(self):
        # 24 MB as 5-6-5: with 24 MB for the whole viewer it is held at 1/2 or less.
        path = make_flat_jpeg(os.path.join(self.tmp, 'big.jpg'), (4000, 3000))
        app = self.start(self.profile, [path], env={'GLINTBOX_MEMORY_MB': '24'})
        app.wait_for(all_pixels(FLAT_565, (0, 12, 320, 216)) & label_is('zoom', '4000x3000 8.0%', FLAT_565))
        # In to 400%, far past what is held: the held pixels enlarged. Keys
        # that land in one frame count once, so it takes 18 or more; a key
        # at 400% does not show the label again, which stays a second.
        at_400 = label_is('zoom', '4000x3000 400%', FLAT_565)
        for _ in range(40):
            app.key(self.k('viewer', 'zoom_in'))
            if at_400(app.wait_for(all_pixels(FLAT_565, (0, 12, 320, 216)))):
                break
        else:
            app.wait_for(at_400)
        self.assertQuits(app)

    def test_a_thumbnail_gives_way_to_the_photo(self):
        # The red thumbnail may show first, for as long as the decode takes;
        # the photo then shows as it would without one.
        path = make_jpeg_with_thumbnail(os.path.join(self.tmp, 'camera.jpg'), (2000, 1500), FLAT, (255, 0, 0))
        app = self.start(self.profile, [path])
        app.wait_for(all_pixels(FLAT_565, (0, 12, 320, 216)) & label_is('name', 'camera.jpg 1/1', FLAT_565)
                     & label_is('zoom', '2000x1500 16%', FLAT_565), timeout=10)
        self.assertQuits(app)

    def test_exif_orientation_shows_the_photo_upright(self):
        path = make_sideways_jpeg(os.path.join(self.tmp, 'phone.jpg'), 6)
        app = self.start(self.profile, [path])
        # Upright 48x64, fitted inside: 180x240 from x 70, red above blue.
        upright = (pixel_is(69, 60, BLACK) & pixel_is(70, 60, 0xF800)
                   & pixel_is(249, 60, 0xF800) & pixel_is(250, 60, BLACK) & pixel_is(160, 180, 0x001F))
        app.wait_for(upright)
        self.assertQuits(app)


class Keys(PhotoTests, Case):
    profile = 'keys'


class Joy(PhotoTests, Case):
    profile = 'joy'
