# The histogram of a grey image with the levels of a scalar quantizer and its cell boundaries.
# Usage: gnuplot -c histogram.gp PREFIX OUTPUT.svg TITLE, where PREFIX.tsv holds "value output
# count" lines, PREFIX-levels.tsv the levels and PREFIX-bounds.tsv the boundaries.
data = ARG1.'.tsv'
set terminal svg size 560,360 font 'DejaVu Sans,11' background '#ffffff'
set output ARG2
set termoption noenhanced
stats data using 3 nooutput
top = STATS_max * 1.05
set title ARG3
set xrange [-2:257]
set yrange [0:top]
set xlabel 'byte value'
set ylabel 'pixels'
set key top right
set style fill solid 1.0 noborder
plot data using 1:3 with boxes lc rgb '#9aa7b8' title 'histogram', \
     ARG1.'-levels.tsv' using 1:(top) with impulses lw 2 lc rgb '#c0392b' title 'levels', \
     ARG1.'-bounds.tsv' using 1:(top) with impulses dt 2 lc rgb '#2c3e50' title 'boundaries'
