# Rate-distortion curves: PSNR against bits per pixel, one curve a coder.
# Usage: gnuplot -c rd.gp CURVES.tsv OUTPUT.svg, where each block of CURVES.tsv (blocks apart
# by two blank lines) opens with the coder's name, then holds "bpp psnr" lines, tab-separated.
set terminal svg size 720,440 font 'DejaVu Sans,11' background '#ffffff'
set output ARG2
set datafile separator '\t'
set termoption noenhanced
stats ARG1 using 1 nooutput
set xlabel 'bits per pixel'
set ylabel 'PSNR (dB)'
set logscale x
set xtics (0.05, 0.1, 0.25, 0.5, 1, 2)
set key bottom right
set grid
plot for [i = 0:STATS_blocks - 1] ARG1 index i using 1:2 with linespoints pt 7 ps 0.6 \
     lw 2 title columnheader(1)
