/* A PipeWire video source for the tests, standing in for a desktop's screen
 * cast: it sends one picture (a binary PPM) as BGRx frames at 25 a second,
 * and with "cursor X Y" a pointer beside them as cursor metadata (a 16 x 16
 * square, opaque red with a transparent right half, hot spot at 2,3), as
 * desktops that cannot draw it in do.
 *
 *   pwsource PICTURE.ppm [cursor X Y]
 *
 * Prints "node <id>" once its node is on the PipeWire graph, "streaming" once
 * a consumer takes its frames; runs until stopped.
 */
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Loads one picture into memory and serves copies of it as video frames, driven by the main loop.
   After main connects the stream with a single fixed format, on_param_changed answers the agreed
   format with the buffer layout. Reaching the streaming state arms a timer; each tick triggers a
   graph cycle, in which on_process fills one buffer and queues it. The callbacks share the struct
   source on main's stack, and lines on stdout tell the test how far things have come. */
#define CURSOR_SIZE 16
/* Room for the cursor header, the bitmap header and 16 * 16 * 4 = 1024 bytes of pixels, back to
   back. on_param_changed asks for this size and put_cursor looks for it, so both must use the same
   value. */
#define CURSOR_META_BYTES (sizeof(struct spa_meta_cursor) + sizeof(struct spa_meta_bitmap) + CURSOR_SIZE * CURSOR_SIZE * 4)

struct source {
    struct pw_main_loop *loop;
    struct pw_stream *stream;
    struct spa_source *timer;
    struct spa_hook listener;
    int width, height;
    uint8_t *bgrx;
    int cursor, cursorX, cursorY;
    int told;
};

/* Returns width * height * 4 bytes that the caller frees, or NULL when the file cannot be opened,
   its header does not fit or pixels are missing. */
static uint8_t *read_ppm(const char *path, int *width, int *height)
{
    FILE *f = fopen(path, "rb");
    int max = 0;
    /* The fgetc eats the single whitespace byte that ends the header; left in, it would shift
       every colour by one. A maximum of 255 means one byte per channel, which the reads below rely
       on. */
    if (!f || fscanf(f, "P6 %d %d %d", width, height, &max) != 3 || max != 255 || fgetc(f) == EOF) {
        if (f)
            fclose(f);
        return NULL;
    }
    size_t n = (size_t)*width * *height;
    uint8_t *rgb = malloc(n * 3), *bgrx = malloc(n * 4);
    if (!rgb || !bgrx || fread(rgb, 3, n, f) != n) {
        fclose(f);
        free(rgb);
        free(bgrx);
        return NULL;
    }
    fclose(f);
    for (size_t i = 0; i < n; i++) {
        /* Swaps red and blue: a red pixel 255, 0, 0 becomes 0, 0, 255, 0, the last byte being
           padding. */
        bgrx[i * 4] = rgb[i * 3 + 2];
        bgrx[i * 4 + 1] = rgb[i * 3 + 1];
        bgrx[i * 4 + 2] = rgb[i * 3];
        bgrx[i * 4 + 3] = 0;
    }
    free(rgb);
    return bgrx;
}

static void put_cursor(struct source *s, struct spa_buffer *buffer)
{
    /* Null when the buffer carries no cursor block of this size; the frame then goes out without a
       pointer. */
    struct spa_meta_cursor *c = spa_buffer_find_meta_data(buffer, SPA_META_Cursor, CURSOR_META_BYTES);
    if (!c)
        return;
    /* Must not be 0, which tells consumers there is no cursor data. */
    c->id = 1;
    c->flags = 0;
    c->position.x = s->cursorX;
    c->position.y = s->cursorY;
    c->hotspot.x = 2;
    c->hotspot.y = 3;
    /* Each offset counts from the start of its own struct: this one from the cursor header to the
       bitmap header, b->offset from there to the pixels. */
    c->bitmap_offset = sizeof(*c);
    struct spa_meta_bitmap *b = SPA_PTROFF(c, c->bitmap_offset, struct spa_meta_bitmap);
    b->format = SPA_VIDEO_FORMAT_RGBA;
    b->size.width = CURSOR_SIZE;
    b->size.height = CURSOR_SIZE;
    b->stride = CURSOR_SIZE * 4;
    b->offset = sizeof(*b);
    uint8_t *p = SPA_PTROFF(b, b->offset, uint8_t);
    for (int y = 0; y < CURSOR_SIZE; y++)
        for (int x = 0; x < CURSOR_SIZE; x++, p += 4) {
            p[0] = 255;
            p[1] = 0;
            p[2] = 0;
            /* Columns 0 to 7 are opaque and 8 to 15 transparent, though still red, so a consumer
               that ignores alpha shows a full square. */
            p[3] = x < CURSOR_SIZE / 2 ? 255 : 0;
        }
}

static void on_process(void *data)
{
    struct source *s = data;
    struct pw_buffer *b = pw_stream_dequeue_buffer(s->stream);
    /* No free buffer: this frame is skipped and the next tick tries again. */
    if (!b)
        return;
    struct spa_data *d = &b->buffer->datas[0];
    /* Rows are packed without gaps, as in bgrx, so one memcpy moves the frame: a 4 x 3 picture has
       stride 16 and size 48. */
    const uint32_t stride = (uint32_t)s->width * 4, size = stride * (uint32_t)s->height;
    if (d->data && size <= d->maxsize) {
        memcpy(d->data, s->bgrx, size);
        d->chunk->offset = 0;
        d->chunk->size = size;
        d->chunk->stride = (int32_t)stride;
    }
    if (s->cursor)
        put_cursor(s, b->buffer);
    /* Hands the buffer back to the stream; one kept here would be lost to the pool. */
    pw_stream_queue_buffer(s->stream, b);
}

static void on_timeout(void *data, uint64_t expirations)
{
    (void)expirations;
    struct source *s = data;
    /* The stream is connected as the graph's driver, so it has to start each cycle itself. */
    pw_stream_trigger_process(s->stream);
}

static void on_state_changed(void *data, enum pw_stream_state old, enum pw_stream_state state, const char *error)
{
    (void)old;
    struct source *s = data;
    struct pw_loop *loop = pw_main_loop_get_loop(s->loop);
    if (state == PW_STREAM_STATE_ERROR) {
        printf("error %s\n", error ? error : "");
        /* Stdout into a pipe is block buffered, so without the flush a waiting test would not see
           the line. */
        fflush(stdout);
        pw_main_loop_quit(s->loop);
        return;
    }
    /* The stream can pause again after streaming; told keeps the node line to one. */
    if (state == PW_STREAM_STATE_PAUSED && !s->told) {
        printf("node %u\n", pw_stream_get_node_id(s->stream));
        fflush(stdout);
        s->told = 1;
    }
    if (state == PW_STREAM_STATE_STREAMING) {
        /* The first delay is 1 ns because a zero value would disarm the timer; 40 ms between ticks
           then gives 25 frames a second. */
        struct timespec first = {0, 1}, every = {0, 40 * 1000 * 1000};
        pw_loop_update_timer(loop, s->timer, &first, &every, false);
        printf("streaming\n");
        fflush(stdout);
    } else {
        /* Any other state stops the ticks, so no cycles are triggered without a consumer. */
        pw_loop_update_timer(loop, s->timer, NULL, NULL, false);
    }
}

static void on_param_changed(void *data, uint32_t id, const struct spa_pod *param)
{
    struct source *s = data;
    /* A null param means the format was cleared, which leaves no buffers to describe. */
    if (param == NULL || id != SPA_PARAM_Format)
        return;
    uint8_t bytes[1024];
    struct spa_pod_builder b = SPA_POD_BUILDER_INIT(bytes, sizeof(bytes));
    const struct spa_pod *params[2];
    uint32_t n = 0;
    const int stride = s->width * 4;
    /* Prefers 4 buffers but takes 2 to 16, each a single block holding the whole packed frame. */
    params[n++] = spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
        SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 16),
        SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
        SPA_PARAM_BUFFERS_size, SPA_POD_Int(stride * s->height),
        SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride),
        SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr)));
    /* Buffers get a cursor block only if it is asked for here; put_cursor depends on it. */
    if (s->cursor)
        params[n++] = spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
            SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
            SPA_PARAM_META_size, SPA_POD_Int(CURSOR_META_BYTES));
    pw_stream_update_params(s->stream, params, n);
}

static const struct pw_stream_events EVENTS = {
    PW_VERSION_STREAM_EVENTS,
    .state_changed = on_state_changed,
    .param_changed = on_param_changed,
    .process = on_process,
};

int main(int argc, char **argv)
{
    struct source s = {0};
    if (argc != 2 && !(argc == 5 && strcmp(argv[2], "cursor") == 0)) {
        fprintf(stderr, "usage: pwsource PICTURE.ppm [cursor X Y]\n");
        return 2;
    }
    s.bgrx = read_ppm(argv[1], &s.width, &s.height);
    if (!s.bgrx) {
        fprintf(stderr, "pwsource: cannot read %s\n", argv[1]);
        return 1;
    }
    if (argc == 5) {
        s.cursor = 1;
        s.cursorX = atoi(argv[3]);
        s.cursorY = atoi(argv[4]);
    }
    pw_init(&argc, &argv);
    s.loop = pw_main_loop_new(NULL);
    s.stream = pw_stream_new_simple(pw_main_loop_get_loop(s.loop), "tarnwick-test-screen",
        pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_ROLE, "Screen", NULL), &EVENTS, &s);
    /* Made before connecting, since on_state_changed updates this timer in every state but the
       error one. */
    s.timer = pw_loop_add_timer(pw_main_loop_get_loop(s.loop), on_timeout, &s);

    uint8_t bytes[1024];
    struct spa_pod_builder b = SPA_POD_BUILDER_INIT(bytes, sizeof(bytes));
    const struct spa_pod *params[1];
    /* Offers single values, not ranges, so the size agreed on always matches the picture in bgrx. */
    params[0] = spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat,
        SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
        SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx),
        SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&SPA_RECTANGLE((uint32_t)s.width, (uint32_t)s.height)),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&SPA_FRACTION(25, 1)));
    /* MAP_BUFFERS has the stream map the memory, which gives on_process a data pointer to write
       to. */
    if (pw_stream_connect(s.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                          PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS, params, 1) < 0) {
        fprintf(stderr, "pwsource: cannot connect the stream\n");
        return 1;
    }
    /* Returns once on_state_changed quits the loop on a stream error. */
    pw_main_loop_run(s.loop);
    /* The stream runs on the loop, so it has to go first. */
    pw_stream_destroy(s.stream);
    pw_main_loop_destroy(s.loop);
    free(s.bgrx);
    return 0;
}
