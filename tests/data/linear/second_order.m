num = [1]
den = [1 2 1]
