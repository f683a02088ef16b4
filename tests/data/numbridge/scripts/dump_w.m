% What the session holds in W as it ends.
function dump_w()
  if evalin('base', 'exist(''W'', ''var'')')
    dlmwrite('written.txt', evalin('base', 'W'), 'precision', '%.17g');
  end
end
