^vars { A = 1; }
^make(a, nested ^get(1, ^get(2, x, y);, ^other { ; } z); tail, 0) { ^get(1, d1, d2); d3; }
