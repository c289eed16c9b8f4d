# The distortion of LBG palette designs pass by pass, one curve a design.
# Usage: gnuplot -c couleur.gp CURVES.tsv OUTPUT.svg, where each block of CURVES.tsv (blocks
# apart by two blank lines) opens with the design's name, then holds "pass distortion" lines, tab-separated.
set terminal svg size 640,400 font 'DejaVu Sans,11' background '#ffffff'
set output ARG2
set datafile separator '\t'
set termoption noenhanced
stats ARG1 using 1 nooutput
set xlabel 'pass'
set ylabel 'distortion'
set logscale y
set key top right
set grid
plot for [i = 0:STATS_blocks - 1] ARG1 index i using 1:2 with linespoints pt 7 ps 0.5 \
     title columnheader(1)
