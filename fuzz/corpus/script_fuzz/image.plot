# A small drawing with both kinds of raster image, the source of the golden
# jobs tests/golden/image_rtl.prn and image_ntrx.prn (netpbm images, which
# every build reads, Windows included): a frame, the colour
# photo opaque, the bi-level logo transparent over a filled square, and a
# line drawn after the images.

units mm
pen 7
width 0.35
move 5 5
draw 45 5 45 35 5 35 5 5
image photo_small.ppm 8 8 23 18
polygon 9 26 8 42 8 42 16 26 16
image logo_small.pbm 28 10 40 16 transparent
move 8 25
draw 42 25
