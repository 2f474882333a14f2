# A sample drawing with raster images for wfplot: a frame, a colour photo,
# a bi-level logo laid over a filled polygon, and vectors drawn after the
# images, on the default E-arch sheet (1219 x 914 mm).
#
#   wfplot examples/photo.plot -o photo.prn
#   wfplot --ntrx examples/photo.plot -o photo_ntrx.prn

units mm
pen 7
width 0.5
move 10 10
draw 1200 10 1200 900 10 900 10 10

# The photo, 300 x 200 mm, opaque.
image photo.png 50 50 350 250

# A grey square under the logo; the logo is transparent, so the square
# shows through its white parts.
polygon 9 400 40 540 40 540 130 400 130
image logo.png 410 50 530 110 transparent

# Vectors go on after the images.
pen 1
width 0.25
move 50 270
draw 350 270 350 280 50 280 50 270
linetype 3
move 400 150
draw 540 150
