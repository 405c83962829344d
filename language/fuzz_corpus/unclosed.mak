^vars { A = 1;
