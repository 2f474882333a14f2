# A plot whose image the host fails at line 3: the driver's own warning box,
# owned by the host's window, among the dialogs' boxes.
units mm
move 5 5
draw 45 5
image ../../../examples/photo_small.ppm 8 8 23 18 fail-line 3
