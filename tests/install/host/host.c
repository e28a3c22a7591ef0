/* The smallest host: compiles one script through the installed library and checks that the
   container it receives starts with the container magic and holds a bytecode image. */
#include <morvane.h>
#include <stdio.h>
#include <string.h>

struct offer {
    int calls;
    uint32_t length;
    unsigned char head[16];
};

static uint8_t take(void *userdata, const uint8_t *data, uint32_t length) {
    struct offer *offer = userdata;
    offer->calls++;
    offer->length = length;
    memcpy(offer->head, data, length < sizeof offer->head ? length : sizeof offer->head);
    return 1;
}

int main(void) {
    const char *scripts[] = {"function main takes nothing returns nothing\nendfunction\n"};
    struct offer offer = {0, 0, {0}};
    ext_symops(1, scripts, &offer, 0, take);
    if (offer.calls != 1 || offer.length < 16) {
        fprintf(stderr, "host: %d offers, %u bytes\n", offer.calls, (unsigned)offer.length);
        return 1;
    }
    if (memcmp(offer.head, "1oaf", 4) != 0 || memcmp(offer.head + 8, "loaf", 4) != 0) {
        fprintf(stderr, "host: the container does not start with \"1oaf\" and an image\n");
        return 1;
    }
    printf("host: morvane %s gave a container of %u bytes\n", MORVANE_VERSION, (unsigned)offer.length);
    return 0;
}
