% The plant of plant_abcd.mat as matrix-language text.
a = [0 1; -2 -3]
b = [0; 1]
c = [1 0; 0 1]
d = [0; 0.5]
