% Start-up script of startup.tnx: runs in its own directory.
M = [1 2 3; 4 5 6];
C = 'hello';
dlmwrite('ran_here.txt', 1);
atexit('dump_w');
