# Plots the CSV of the long run (bench/Soak.cpp) as three small panels over
# minutes: resident size of the client and the server (and the client's heap
# in use), their threads (and the live players), and their open descriptors.
#   gnuplot -e "csv='soak.csv'; png='soak.png'" tools/soak-plot.gnuplot
set terminal pngcairo size 760,620 font "DejaVu Sans,9"
set output png
set datafile separator ","
set key top left horizontal samplen 2 font ",8" opaque
set grid ytics lc rgb "#dddddd"
set xrange [0:*]
set autoscale xfix
set yrange [0:*]
# Room above the lines for the key.
set offsets 0, 0, graph 0.35, 0
set lmargin 9
set multiplot layout 3,1 title "TavelinClient: a long run against the sample server"
set ylabel "resident MiB"
plot csv using ($1/60):($2/1024) skip 1 with lines lw 1.5 lc rgb "#1f77b4" title "client", \
     ''  using ($1/60):($9/1024) skip 1 with lines lw 1 dt 2 lc rgb "#1f77b4" title "client heap in use", \
     ''  using ($1/60):($5/1024) skip 1 with lines lw 1.5 lc rgb "#d62728" title "server"
set ylabel "threads"
plot csv using ($1/60):3 skip 1 with steps lw 1.5 lc rgb "#1f77b4" title "client", \
     ''  using ($1/60):6 skip 1 with steps lw 1.5 lc rgb "#d62728" title "server", \
     ''  using ($1/60):8 skip 1 with steps lw 1 dt 2 lc rgb "#2ca02c" title "live players"
set ylabel "open descriptors"
set xlabel "minutes"
plot csv using ($1/60):4 skip 1 with steps lw 1.5 lc rgb "#1f77b4" title "client", \
     ''  using ($1/60):7 skip 1 with steps lw 1.5 lc rgb "#d62728" title "server"
unset multiplot
