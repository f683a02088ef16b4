/* common-c: structs, unions, nested members, pointers to structs */
struct point {
    int x;
    int y;
};

struct rect {
    struct point min;
    struct point max;
    char name[8];
};

union value {
    int i;
    char bytes[4];
};

typedef struct {
    double re;
    double im;
} Complex;

struct rect box;
union value u;
Complex z;

int area(r) struct rect *r; {
    return (r->max.x - r->min.x) * (r->max.y - r->min.y);
}

int main() {
    struct point *p;
    struct rect *r;
    box.min.x = 0x1;
    box.min.y = 0x2;
    box.max.x = 0x4;
    box.max.y = 0x6;
    r = &box;
    p = &box.max;
    /* The pointer refers into box itself, so max.y becomes 7 and area gives (4-1)*(7-2) = 15. */
    p->y = p->y + 0x1;
    strcpy(r->name, "box");
    printf("area %d name %s\n", area(r), box.name);
    u.i = 0x41424344;
    /* The bytes share the integer's storage, so their order is the machine's: little-endian prints
       DCBA. */
    printf("union %c%c%c%c size %d\n", u.bytes[0], u.bytes[1], u.bytes[2], u.bytes[3], sizeof(u));
    z.re = 1.5;
    z.im = -2;
    printf("complex %g %g size %d\n", z.re, z.im, sizeof(z));
    /* With four-byte ints, two points of 8 bytes and the 8-byte name make 24, with no padding. */
    printf("sizes %d %d\n", sizeof(box), sizeof(box.min));
    return 0;
}
