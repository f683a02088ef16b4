/* Scaled integers converted to text: the value the integer stands for,
   written with the given number of significant digits. */
#include "cgen.h"

#include <math.h>
#include <stdio.h>

/* A few results live at once, as an expression may hold several. */
enum { TEXT_SLOTS = 8, TEXT_SIZE = 48 };
static char texts[TEXT_SLOTS][TEXT_SIZE];
static int nextText;

static char *fixedText(double value, int digits) {
    char *text = texts[nextText];
    nextText = (nextText + 1) % TEXT_SLOTS;
    if (digits < 1) digits = 1;
    if (digits > 17) digits = 17;
    snprintf(text, TEXT_SIZE, "%.*g", digits, value);
    return text;
}

/* The integer has radixPoint integer bits of a 16- or 32-bit word. */
char *cvtFx16ToStr(int value, int radixPoint, int digits) {
    return fixedText(ldexp((double)value, radixPoint - 16), digits);
}

char *cvtFx32ToStr(CGLONG value, int radixPoint, int digits) {
    return fixedText(ldexp((double)value, radixPoint - 32), digits);
}
