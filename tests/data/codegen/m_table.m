% time and two values
[0 0 1; 0.5 2 -1; 1 1 3; 2 -1 0]
