/* A small retro-gtk 1.0 client: loads a libretro core and a game in retro-gtk's runner process,
 * steps frames, presses joypad buttons on port 0 during a frame window, saves each picture it is
 * asked for as a PNG and checks a save-state round trip.
 *
 *   kzv_retrogtk_client CORE ROM OUTDIR FRAMES [--press FIRST LAST BUTTON] [--state]
 *
 * Writes OUTDIR/final.png (the picture after FRAMES frames). With --state it then saves a state,
 * steps one frame (OUTDIR/after_save.png), steps 60 more, loads the state and steps one frame
 * (OUTDIR/after_load.png). Prints "frames N" and "pictures N" (video outputs received). */
#define RETRO_GTK_USE_UNSTABLE_API
#include <retro-gtk.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* A joypad whose buttons are held while a global mask says so. */
static guint16 held_buttons;

#define KZV_TYPE_SCRIPTED_PAD (kzv_scripted_pad_get_type())
G_DECLARE_FINAL_TYPE(KzvScriptedPad, kzv_scripted_pad, KZV, SCRIPTED_PAD, GObject)
struct _KzvScriptedPad {
    /* GObject requires the parent instance to be the first member, so that a pointer to the pad is
       also a valid GObject pointer. */
    GObject parent_instance;
};

/* Answers for one input at a time: the joypad id is used as a bit number in held_buttons. With
   Start held the mask is 1 << 3 = 8, so id 3 gives 1 and the other ids give 0. */
static gint16 pad_get_input_state(RetroController *self, RetroInput *input)
{
    (void)self;
    RetroJoypadId id;
    /* The type test comes first, and id is read only after retro_input_get_joypad has succeeded,
       since it starts out uninitialised. */
    if (retro_input_get_controller_type(input) != RETRO_CONTROLLER_TYPE_JOYPAD || !retro_input_get_joypad(input, &id))
        return 0;
    return (id < 16 && (held_buttons >> id) & 1) ? 1 : 0;
}
static RetroControllerType pad_get_controller_type(RetroController *self)
{
    (void)self;
    return RETRO_CONTROLLER_TYPE_JOYPAD;
}
static guint64 pad_get_capabilities(RetroController *self)
{
    (void)self;
    /* A bit set indexed by controller type, here with the joypad bit alone. */
    return 1 << RETRO_CONTROLLER_TYPE_JOYPAD;
}
static void pad_controller_init(RetroControllerInterface *iface)
{
    iface->get_input_state = pad_get_input_state;
    iface->get_controller_type = pad_get_controller_type;
    iface->get_capabilities = pad_get_capabilities;
}
/* Generates kzv_scripted_pad_get_type, which KZV_TYPE_SCRIPTED_PAD calls, and has
   pad_controller_init fill in the interface's function table. */
G_DEFINE_TYPE_WITH_CODE(KzvScriptedPad, kzv_scripted_pad, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(RETRO_TYPE_CONTROLLER, pad_controller_init))
static void kzv_scripted_pad_class_init(KzvScriptedPadClass *klass) { (void)klass; }
static void kzv_scripted_pad_init(KzvScriptedPad *self) { (void)self; }

/* Owned reference to the newest picture, NULL until the first video output. */
static GdkPixbuf *last_picture;
static int pictures;

static void on_video_output(RetroCore *core, RetroPixdata *pixdata, gpointer data)
{
    (void)core;
    (void)data;
    if (last_picture)
        g_object_unref(last_picture);
    /* The old reference is dropped just above, so one picture is held however many frames run. */
    last_picture = retro_pixdata_to_pixbuf(pixdata);
    ++pictures;
}

static void on_log(RetroCore *core, const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer data)
{
    (void)core;
    (void)domain;
    (void)level;
    (void)data;
    fprintf(stderr, "core: %s", message);
}

/* Dispatches whatever is ready on the default main context; FALSE means it returns instead of
   waiting when nothing is pending. */
static void drain(void)
{
    while (g_main_context_iteration(NULL, FALSE)) {
    }
}

/* Draining after the iteration lets queued handlers run before the caller looks at last_picture. */
static void step(RetroCore *core)
{
    retro_core_iteration(core);
    drain();
}

static int save_picture(const char *dir, const char *name)
{
    if (!last_picture) {
        fprintf(stderr, "no picture for %s\n", name);
        return 0;
    }
    gchar *path = g_build_filename(dir, name, NULL);
    GError *error = NULL;
    const gboolean ok = gdk_pixbuf_save(last_picture, path, "png", &error, NULL);
    if (!ok) {
        fprintf(stderr, "cannot write %s: %s\n", path, error ? error->message : "?");
        g_clear_error(&error);
    }
    g_free(path);
    return ok;
}

/* The index is both the bit number in held_buttons and the RetroJoypadId value, so the order must
   not change. */
static const char *const button_names[12] = {"B", "Y", "Select", "Start", "Up", "Down",
                                             "Left", "Right", "A", "X", "L", "R"};

/* Exit status is 2 for bad arguments, 1 for a failure while running and 0 on success. */
int main(int argc, char **argv)
{
    /* The runner aborts without an application name: set it before anything else. */
    g_set_prgname("kzv-retrogtk-client");
    g_set_application_name("kzv-retrogtk-client");
    if (argc < 5) {
        fprintf(stderr, "usage: %s CORE ROM OUTDIR FRAMES [--press FIRST LAST BUTTON] [--state]\n", argv[0]);
        return 2;
    }
    const char *core_path = argv[1], *rom = argv[2], *outdir = argv[3];
    const long frames = strtol(argv[4], NULL, 10);
    long press_first = -1, press_last = -1;
    guint16 press_mask = 0;
    gboolean state = FALSE;
    for (int i = 5; i < argc; ++i) {
        if (strcmp(argv[i], "--state") == 0) {
            state = TRUE;
        } else if (strcmp(argv[i], "--press") == 0 && i + 3 < argc) {
            press_first = strtol(argv[i + 1], NULL, 10);
            press_last = strtol(argv[i + 2], NULL, 10);
            for (int b = 0; b < 12; ++b)
                if (strcmp(argv[i + 3], button_names[b]) == 0)
                    press_mask = (guint16)(1u << b);
            if (!press_mask) {
                fprintf(stderr, "unknown button %s\n", argv[i + 3]);
                return 2;
            }
            /* Skips the three operands; with --press at 5, i becomes 8 here and the loop moves on
               to 9. */
            i += 3;
        } else {
            fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }

    RetroCore *core = retro_core_new(core_path);
    if (!core) {
        fprintf(stderr, "cannot open core %s\n", core_path);
        return 1;
    }
    /* Connected before booting, so output and log messages from the boot itself are handled too. */
    g_signal_connect(core, "video-output", G_CALLBACK(on_video_output), NULL);
    g_signal_connect(core, "log", G_CALLBACK(on_log), NULL);
    RetroController *pad = RETRO_CONTROLLER(g_object_new(KZV_TYPE_SCRIPTED_PAD, NULL));
    retro_core_set_controller(core, 0, pad);

    /* Shared by the calls below. GLib wants it NULL on entry, which holds because each failure
       returns. */
    GError *error = NULL;
    gchar *uri = g_filename_to_uri(rom, NULL, &error);
    if (!uri) {
        fprintf(stderr, "bad game path %s: %s\n", rom, error->message);
        return 1;
    }
    const gchar *medias[] = {uri, NULL};
    retro_core_set_medias(core, medias);
    retro_core_boot(core, &error);
    if (error) {
        fprintf(stderr, "boot failed: %s\n", error->message);
        return 1;
    }
    drain();

    for (long f = 0; f < frames; ++f) {
        /* Frames count from 0 and both ends are included: --press 10 12 Start holds the button for
           frames 10, 11 and 12 and releases it before frame 13. */
        const guint16 held = (f >= press_first && f <= press_last) ? press_mask : 0;
        if (held != held_buttons) {
            held_buttons = held;
            retro_controller_emit_state_changed(pad); /* the runner keeps its own copy */
            drain();
        }
        step(core);
    }
    /* A window reaching the last frame leaves the button down when the loop ends. Releasing it
       here gives both state pictures the same input. */
    if (held_buttons) {
        held_buttons = 0;
        retro_controller_emit_state_changed(pad);
        drain();
    }
    int ok = save_picture(outdir, "final.png");

    if (state && ok) {
        gchar *state_path = g_build_filename(outdir, "game.state", NULL);
        retro_core_save_state(core, state_path, &error);
        if (error) {
            fprintf(stderr, "save state failed: %s\n", error->message);
            return 1;
        }
        /* This picture and after_load.png each show the first frame after the saved state, so they
           can be compared; the comparison is not made here. */
        step(core);
        ok = save_picture(outdir, "after_save.png");
        /* Moves well away from the saved point: with 100 frames, after_save.png is frame 101 and
           this loop ends at 161, so a load without effect would be followed by frame 162 instead
           of 101. */
        for (int f = 0; f < 60; ++f)
            step(core);
        retro_core_load_state(core, state_path, &error);
        if (error) {
            fprintf(stderr, "load state failed: %s\n", error->message);
            return 1;
        }
        step(core);
        /* Keeps an earlier failure, and skips this picture if after_save.png was not written. */
        ok = ok && save_picture(outdir, "after_load.png");
        g_free(state_path);
    }
    /* The first number is the requested count; the second also includes outputs from the 62 extra
       steps of a --state run. */
    printf("frames %ld\npictures %d\n", frames, pictures);
    if (last_picture)
        g_object_unref(last_picture);
    g_object_unref(pad);
    g_object_unref(core);
    g_free(uri);
    return ok ? 0 : 1;
}
