/* common-c: if, else, while, for, switch with fall-through, goto, break */
int classify(n) int n; {
    switch (n) {
    case 1:
        return 0x64;
    case 2:
    case 3:
        return 0xc8;
    default:
        return 0x0;
    }
}

int main() {
    int i;
    int j;
    int count;
    count = 0;
    for (i = 0; i < 0xa; i++) {
        /* The break comes before the addition, so the loop leaves with i at 3 and only three tens
           in count. */
        if (i == 0x3)
            break;
        count = count + 0xa;
    }
    printf("break at %d count %d\n", i, count);
    i = 0;
    while (0x1) {
        i++;
        if (i > 0x4)
            break;
    }
    printf("while %d\n", i);
    /* The else binds to the nearest if, so the nine passes print "00 <<>11 <>>22 ". */
    for (i = 0; i < 0x3; i++)
        for (j = 0; j < 0x3; j++)
            if (i == j)
                printf("%d%d ", i, j);
            else if (i < j)
                printf("<");
            else
                printf(">");
    printf("\n");
    printf("classify %d %d %d %d\n", classify(0x1), classify(0x2), classify(0x3), classify(0x9));
    i = 0;
    switch (i) {
    case 0:
        /* With no break here, control falls into case 1 and the line reads "zero one ". */
        printf("zero ");
    case 1:
        printf("one ");
        break;
    case 2:
        printf("two ");
    }
    printf("\n");
    i = 0;
again:
    i++;
    if (i < 0x5)
        goto again;
    printf("goto loop %d\n", i);
    for (i = 0; i < 0x5; i++) {
        /* The jump skips the loop's increment, so i is still 2 at the label. */
        if (i == 0x2)
            goto out;
    }
out:
    printf("left loop at %d\n", i);
    j = 0;
    for (i = 0; i < 0x3; i++) {
        j = j + 0x1;
        /* Only the first pass jumps over the hundred, entering the body halfway: j goes 1, 11,
           then 12, 112, 122, then 123, 223, 233. */
        if (j == 0x1)
            goto inside;
        j = j + 0x64;
    inside:
        j = j + 0xa;
    }
    printf("label in loop %d\n", j);
    return 0;
}
