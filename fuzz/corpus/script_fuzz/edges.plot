units in
pen 255
linetype 9
width 0.01
polygon 3 0 0 1 0 1 1 0 1 0.5 0.5
image photo.png 0 0 1 1 transparent colour 4 end-after 3 fail-line 2
units steps
move 65535 0
draw 70000 -1
