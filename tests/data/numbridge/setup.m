% Must not run: the diagram names setup.tnl, which is no engine script.
dlmwrite('wrongly_ran.txt', 1);
