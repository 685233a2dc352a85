// Valtorinque GL front-end: window, context, input callbacks, drawable objects and textures.
#include "framework/valtorinque_glfew.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>
#endif

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "extra/extra.h"
#include "framework/valtorinque.h"
#include "graphics/graphics.h"
#include "picture/picture.h"

GLFWwindow* System_Window = nullptr;
uint32_t GLFEW_VertexArrayID = 0;

namespace {

// ---------------------------------------------------------------------------------------------
// Window set-up failures end the program: nothing useful can run without a context.

std::string glfwLastError;

void OnGlfwError(int code, const char* description) {
    glfwLastError = description ? description : "";
    glfwLastError += " (GLFW error " + std::to_string(code) + ")";
    // The failure message is one line, whatever the description holds.
    for (char& c : glfwLastError)
        if (c == '\n' || c == '\r') c = ' ';
}

#if defined(__SANITIZE_ADDRESS__)
// Closing the window system unloads the GL driver before the leak check at exit: what the driver
// still holds then looks leaked, under no library name a suppression could match. Sanitizer builds
// keep every library loaded so far in memory to the end.
void KeepLibrariesLoaded() {
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            if (info->dlpi_name && info->dlpi_name[0])
                static_cast<std::vector<std::string>*>(out)->emplace_back(info->dlpi_name);
            return 0;
        },
        &names);
    for (const std::string& name : names) dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}
#else
void KeepLibrariesLoaded() {}
#endif

[[noreturn]] void FailWindow(const char* what) {
    std::fprintf(stderr, "Valtorinque: %s%s%s\n", what, glfwLastError.empty() ? "" : ": ", glfwLastError.c_str());
    std::fflush(stderr);
    std::exit(EXIT_FAILURE);
}

bool HaveContext() { return System_Window != nullptr; }

// ---------------------------------------------------------------------------------------------
// Programs are shared between objects whose shader texts are identical: the board has
// thousands of faces with one shader pair, and compiling each separately is what made
// start-up slow. Each entry is released when its last object is destroyed.

struct ProgramEntry {
    std::string key;
    GLuint vertexShader = 0;
    GLuint fragmentShader = 0;
    GLint mvpLocation = -1;
    GLint samplerLocation = -1;
    uint32_t refs = 0;
    // Location whose sampler uniform is known to hold unit 0 (-2: none yet).
    GLint samplerAtUnit0 = -2;
};

std::unordered_map<std::string, GLuint> programByKey;
std::unordered_map<GLuint, ProgramEntry> programs;

// Vertex buffers are shared by content in the same way (every cube face repeats six tables).
struct BufferEntry {
    std::string key;
    uint32_t vertices = 0;  // capacity in vertices, so a draw never reads past the buffer
    uint32_t refs = 0;
};

std::unordered_map<std::string, GLuint> bufferByKey;
std::unordered_map<GLuint, BufferEntry> buffers;

// ---------------------------------------------------------------------------------------------
// GL state last set by the front-end; an empty optional means "unknown, set it again".

struct StateCache {
    std::optional<GLuint> program;
    std::optional<GLuint> arrayBuffer;
    std::optional<GLuint> texture;  // bound to GL_TEXTURE_2D on unit 0
    bool unit0Active = false;
    bool attribEnabled[2] = {false, false};
    // Buffer and layout the two attribute pointers were last set up for.
    GLuint layoutBuffer = 0;
    uint8_t layoutKind = 0;
};

StateCache state;

void UseProgram(GLuint program) {
    if (state.program != program) {
        glUseProgram(program);
        state.program = program;
    }
}

void BindArrayBuffer(GLuint buffer) {
    if (state.arrayBuffer != buffer) {
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        state.arrayBuffer = buffer;
    }
}

void SetAttribEnabled(GLuint index, bool enabled) {
    if (state.attribEnabled[index] != enabled) {
        if (enabled)
            glEnableVertexAttribArray(index);
        else
            glDisableVertexAttribArray(index);
        state.attribEnabled[index] = enabled;
    }
}

std::string_view BoundedText(const char* text, size_t capacity) { return {text, strnlen(text, capacity)}; }

void ReportShaderLog(GLuint shader, const char* kind) {
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> log(static_cast<size_t>(length > 0 ? length : 1) + 1, '\0');
    glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size() - 1), nullptr, log.data());
    std::fprintf(stderr, "Valtorinque: %s shader does not compile:\n%s\n", kind, log.data());
}

void ReportProgramLog(GLuint program) {
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok == GL_TRUE) return;
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> log(static_cast<size_t>(length > 0 ? length : 1) + 1, '\0');
    glGetProgramInfoLog(program, static_cast<GLsizei>(log.size() - 1), nullptr, log.data());
    std::fprintf(stderr, "Valtorinque: shader program does not link:\n%s\n", log.data());
}

GLuint CompileShader(GLenum type, std::string_view source, const char* kind) {
    GLuint shader = glCreateShader(type);
    const GLchar* text = source.data();
    const GLint length = static_cast<GLint>(source.size());
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    ReportShaderLog(shader, kind);
    return shader;
}

// Returns the shared program for the two texts, compiling and linking it on first use.
GLuint AcquireProgram(std::string_view vertexSource, std::string_view fragmentSource) {
    std::string key;
    key.reserve(vertexSource.size() + fragmentSource.size() + 1);
    key.append(vertexSource).push_back('\0');
    key.append(fragmentSource);
    if (auto found = programByKey.find(key); found != programByKey.end()) {
        ++programs[found->second].refs;
        return found->second;
    }
    ProgramEntry entry;
    entry.vertexShader = CompileShader(GL_VERTEX_SHADER, vertexSource, "vertex");
    entry.fragmentShader = CompileShader(GL_FRAGMENT_SHADER, fragmentSource, "fragment");
    GLuint program = glCreateProgram();
    glAttachShader(program, entry.vertexShader);
    glAttachShader(program, entry.fragmentShader);
    glLinkProgram(program);
    ReportProgramLog(program);
    entry.mvpLocation = glGetUniformLocation(program, "MVP");
    entry.samplerLocation = glGetUniformLocation(program, "textureSampler1");
    entry.refs = 1;
    entry.key = key;
    programByKey.emplace(std::move(key), program);
    programs.emplace(program, std::move(entry));
    return program;
}

void DeleteProgramEntry(GLuint program, const ProgramEntry& entry) {
    glDeleteProgram(program);
    glDeleteShader(entry.vertexShader);
    glDeleteShader(entry.fragmentShader);
    if (state.program == program) state.program.reset();
}

void ReleaseProgram(GLuint program) {
    auto found = programs.find(program);
    if (found == programs.end()) return;
    if (--found->second.refs > 0) return;
    DeleteProgramEntry(program, found->second);
    programByKey.erase(found->second.key);
    programs.erase(found);
}

GLuint AcquireBuffer(uint8_t kind, const float* data, uint32_t vertexCount, size_t stride) {
    const size_t bytes = static_cast<size_t>(vertexCount) * stride;
    std::string key(1, static_cast<char>(kind));
    key.append(reinterpret_cast<const char*>(data), bytes);
    if (auto found = bufferByKey.find(key); found != bufferByKey.end()) {
        ++buffers[found->second].refs;
        return found->second;
    }
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    BindArrayBuffer(buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), data, GL_STATIC_DRAW);
    BufferEntry entry;
    entry.key = key;
    entry.vertices = vertexCount;
    entry.refs = 1;
    bufferByKey.emplace(std::move(key), buffer);
    buffers.emplace(buffer, std::move(entry));
    return buffer;
}

void DeleteBufferName(GLuint buffer) {
    glDeleteBuffers(1, &buffer);
    if (state.arrayBuffer == buffer) state.arrayBuffer.reset();
    // A later buffer may reuse the name; its attribute layout must be set up afresh.
    if (state.layoutBuffer == buffer) state.layoutBuffer = 0;
}

void ReleaseBuffer(GLuint buffer) {
    auto found = buffers.find(buffer);
    if (found == buffers.end()) return;
    if (--found->second.refs > 0) return;
    DeleteBufferName(buffer);
    bufferByKey.erase(found->second.key);
    buffers.erase(found);
}

void ReleaseEverything() {
    for (auto& [program, entry] : programs) DeleteProgramEntry(program, entry);
    programs.clear();
    programByKey.clear();
    for (auto& [buffer, entry] : buffers) DeleteBufferName(buffer);
    buffers.clear();
    bufferByKey.clear();
}

// Cursor coordinates are truncated toward zero and kept modulo 65536, whatever their range.
uint16_t WrapCoordinate(double value) {
    if (!std::isfinite(value)) return 0;
    double t = std::fmod(std::trunc(value), 65536.0);
    if (t < 0) t += 65536.0;
    return static_cast<uint16_t>(t);
}

void LoadShaderFile(GlfewShader& shader) {
    shader.FileName[GLFEW_SHADER_FILENAME_SIZE - 1] = '\0';
    if (shader.FileName[0] != '\0') System_LoadTextFile(shader.FileName, shader.Source, GLFEW_SHADER_SOURCE_SIZE);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Window and context

int GLFEW_Samples = 4;
int GLFEW_SwapInterval = 1;

namespace {

// True while a window exists, so that other threads may post wake-up events.
std::atomic<bool> wakeable{false};

}  // namespace

void GLFEW_Init() {
    glfwLastError.clear();
    glfwSetErrorCallback(OnGlfwError);
    if (!glfwInit()) FailWindow("cannot initialise the window system");

    glfwWindowHint(GLFW_SAMPLES, GLFEW_Samples);
    // Nothing in the framework draws with a stencil; without one, clearing the multisampled
    // depth buffer costs a software renderer noticeably less each frame.
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GL_TRUE);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);

    System_Window = glfwCreateWindow(static_cast<int>(System_ScreenWidth), static_cast<int>(System_ScreenHeight),
                                     System_WindowTitle ? System_WindowTitle : "", nullptr, nullptr);
    KeepLibrariesLoaded();
    if (!System_Window) {
        glfwTerminate();
        FailWindow("cannot open an OpenGL 3.3 core window");
    }
    glfwMakeContextCurrent(System_Window);

    glewExperimental = GL_TRUE;
    const GLenum glewResult = glewInit();
    if (glewResult != GLEW_OK) {
        glfwLastError = reinterpret_cast<const char*>(glewGetErrorString(glewResult));
        glfwDestroyWindow(System_Window);
        System_Window = nullptr;
        glfwTerminate();
        FailWindow("cannot load the OpenGL entry points");
    }
    // GLEW probes with a call the core profile rejects; that error is not ours to report later.
    while (glGetError() != GL_NO_ERROR) {}

    glfwSetKeyCallback(System_Window, GLFEW_KeyBoard);
    glfwSetMouseButtonCallback(System_Window, GLFEW_Mouse);
    glfwSetCursorPosCallback(System_Window, GLFEW_MouseMotion);
    glfwSetWindowSizeCallback(System_Window, GLFEW_Screen);
    glfwSetWindowRefreshCallback(System_Window, GLFEW_Refresh);
    // Ignored where the driver has no swap control.
    glfwSwapInterval(GLFEW_SwapInterval);
    wakeable = true;

    state = StateCache{};
    glGenVertexArrays(1, &GLFEW_VertexArrayID);
    glBindVertexArray(GLFEW_VertexArrayID);

    glClearColor(System_BGred / 255.0f, System_BGgreen / 255.0f, System_BGblue / 255.0f, System_BGalpha / 255.0f);
    Graphics_SetPresenter(GLFEW_PresentCanvas, GLFEW_ReleaseCanvas);
}

void GLFEW_SwapBuffers() {
    if (!System_Window) return;
    glfwSwapBuffers(System_Window);
    glfwPollEvents();
}

void GLFEW_WaitEvents(double seconds) {
    if (!System_Window) return;
    if (seconds > 0)
        glfwWaitEventsTimeout(seconds);
    else
        glfwPollEvents();
}

void GLFEW_WakeUp() {
    if (wakeable) glfwPostEmptyEvent();
}

int GLFEW_WindowShouldClose() { return System_Window ? glfwWindowShouldClose(System_Window) : 0; }

void GLFEW_Destroy() {
    wakeable = false;
    Graphics_SetPresenter(nullptr, nullptr);
    if (System_Window) {
        GLFEW_ReleaseCanvases();
        ReleaseEverything();
        if (GLFEW_VertexArrayID != 0) glDeleteVertexArrays(1, &GLFEW_VertexArrayID);
        glfwDestroyWindow(System_Window);
        System_Window = nullptr;
    }
    GLFEW_VertexArrayID = 0;
    state = StateCache{};
    glfwTerminate();
}

void GLFEW_ResetStateCache() {
    state = StateCache{};
    for (auto& [program, entry] : programs) entry.samplerAtUnit0 = -2;
}

uint32_t GLFEW_ProgramCount() { return static_cast<uint32_t>(programs.size()); }
uint32_t GLFEW_BufferCount() { return static_cast<uint32_t>(buffers.size()); }

// ---------------------------------------------------------------------------------------------
// Objects

void GLFEW_CreateVertex(GlfewObject* obj) {
    if (!obj) return;
    LoadShaderFile(obj->FragmentShader);
    LoadShaderFile(obj->VertexShader);
    if (!HaveContext()) return;

    obj->Buffer = 0;
    if (obj->Kind == GLFEW_KIND_COLOUR && obj->ColourVertices)
        obj->Buffer = AcquireBuffer(obj->Kind, obj->ColourVertices, obj->VertexCount, 24);
    else if (obj->Kind == GLFEW_KIND_UV && obj->UVVertices)
        obj->Buffer = AcquireBuffer(obj->Kind, obj->UVVertices, obj->VertexCount, 20);

    obj->Program = AcquireProgram(BoundedText(obj->VertexShader.Source, GLFEW_SHADER_SOURCE_SIZE),
                                  BoundedText(obj->FragmentShader.Source, GLFEW_SHADER_SOURCE_SIZE));
    const ProgramEntry& entry = programs[obj->Program];
    obj->VertexShader.Id = entry.vertexShader;
    obj->FragmentShader.Id = entry.fragmentShader;

    if (obj->Kind == GLFEW_KIND_COLOUR) {
        obj->MVPLocation = entry.mvpLocation;
        obj->PositionLocation = 0;
        obj->ColourLocation = 1;
        // Colour programs have no sampler: -1 makes GLFEW_SetTexture's uniform call a no-op
        // instead of writing an integer over whatever uniform sits at location 0.
        obj->SamplerLocation = entry.samplerLocation;
    } else if (obj->Kind == GLFEW_KIND_UV) {
        obj->MVPLocation = entry.mvpLocation;
        obj->PositionLocation = 0;
        obj->UVLocation = 1;
        obj->SamplerLocation = entry.samplerLocation;
    }
}

void GLFEW_DestroyVertex(GlfewObject* obj) {
    if (!obj || !HaveContext()) return;
    // Names are cleared so that destroying an object twice cannot release another's share.
    if (obj->Buffer != 0) ReleaseBuffer(obj->Buffer);
    if (obj->Program != 0) ReleaseProgram(obj->Program);
    obj->Buffer = 0;
    obj->Program = 0;
    obj->VertexShader.Id = 0;
    obj->FragmentShader.Id = 0;
}

uint32_t GLFEW_Aspect() {
    const uint32_t w = System_ScreenWidth;
    const uint32_t h = System_ScreenHeight;
    // A minimised window reports 0 × 0; its projection keeps the square aspect.
    if (w == 0 || h == 0) return 1;
    return w >= h ? w / h : h / w;
}

void GLFEW_ChangePerspective(GlfewObject* obj, float fovDegrees, float nearPlane, float farPlane) {
    if (!obj) return;
    Extra_Perspective(obj->Projection, fovDegrees, static_cast<float>(GLFEW_Aspect()), nearPlane, farPlane);
}

void GLFEW_ChangeOrtho(GlfewObject* obj, float size) {
    if (!obj) return;
    const float a = static_cast<float>(GLFEW_Aspect());
    const float s = size;
    if (System_ScreenWidth >= System_ScreenHeight)
        Extra_Ortho(obj->Projection, -s * a, s * a, -s, s, -s, s);
    else
        Extra_Ortho(obj->Projection, -s, s, -s * a, s * a, -s, s);
}

void GLFEW_LookAt(GlfewObject* obj) {
    if (!obj) return;
    Extra_LookAt(obj->View, obj->Eye, obj->Centre, obj->Up);
}

void GLFEW_Set3DWorld(GlfewObject* obj) {
    if (!obj || !HaveContext()) return;
    UseProgram(obj->Program);
    glUniformMatrix4fv(obj->MVPLocation, 1, GL_FALSE, obj->MVP);
}

void GLFEW_SetTexture(GlfewObject* obj) {
    if (!obj || !HaveContext()) return;
    if (!state.unit0Active) {
        glActiveTexture(GL_TEXTURE0);
        state.unit0Active = true;
    }
    if (state.texture != obj->Texture) {
        glBindTexture(GL_TEXTURE_2D, obj->Texture);
        state.texture = obj->Texture;
    }
    // The sampler uniform is program state: once a shared program holds unit 0 there, it keeps it.
    ProgramEntry* current = nullptr;
    if (state.program) {
        auto found = programs.find(*state.program);
        if (found != programs.end()) current = &found->second;
    }
    if (current && current->samplerAtUnit0 == obj->SamplerLocation) return;
    glUniform1i(obj->SamplerLocation, 0);
    if (current) current->samplerAtUnit0 = obj->SamplerLocation;
}

void GLFEW_DrawVertex(GlfewObject* obj, uint32_t mode) {
    if (!obj || !HaveContext()) return;
    uint32_t count = obj->VertexCount;
    const bool layered = (obj->Kind == GLFEW_KIND_COLOUR || obj->Kind == GLFEW_KIND_UV) && obj->Buffer != 0;
    if (layered) {
        BindArrayBuffer(obj->Buffer);
        if (state.layoutBuffer != obj->Buffer || state.layoutKind != obj->Kind) {
            if (obj->Kind == GLFEW_KIND_COLOUR) {
                glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(0));
                glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(12));
            } else {
                glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void*>(0));
                glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void*>(12));
            }
            state.layoutBuffer = obj->Buffer;
            state.layoutKind = obj->Kind;
        }
        SetAttribEnabled(0, true);
        SetAttribEnabled(1, true);
        // The buffer holds the vertices uploaded at creation; never draw past them.
        if (auto found = buffers.find(obj->Buffer); found != buffers.end() && count > found->second.vertices)
            count = found->second.vertices;
    } else {
        SetAttribEnabled(0, false);
        SetAttribEnabled(1, false);
    }
    glDrawArrays(static_cast<GLenum>(mode), 0, static_cast<GLsizei>(count));
}

uint32_t* GLFEW_SetupWideScreen(uint32_t width, uint32_t* height, int32_t* top) {
    const float scaled = 9.0f * (static_cast<float>(width) / 16.0f);
    const uint32_t newHeight = static_cast<uint32_t>(scaled);
    if (top) *top = (static_cast<int32_t>(height ? *height : 0) - static_cast<int32_t>(newHeight)) / 2;
    if (height) *height = newHeight;
    return height;
}

// ---------------------------------------------------------------------------------------------
// Textures

uint32_t GLFEW_TextureFromPicture(const Picture* picture) {
    if (!picture || !HaveContext()) return 0;
    const bool consistent = picture->Data != nullptr && picture->Width > 0 && picture->Height > 0 &&
                            picture->BufferWidth >= picture->Width && picture->BufferHeight >= picture->Height;
    if (!consistent) return 0;
    while (glGetError() != GL_NO_ERROR) {}
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    state.texture.reset();
    // Rows in the picture are BufferWidth pixels apart; only Width of them are visible.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, picture->BufferWidth);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, picture->Width, picture->Height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 picture->Data);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glGenerateMipmap(GL_TEXTURE_2D);
    if (glGetError() != GL_NO_ERROR) {
        // Too large for this GL, or out of memory: report no texture rather than a broken one.
        glDeleteTextures(1, &texture);
        texture = 0;
    }
    return texture;
}

uint32_t GLFEW_LoadTexture(const char* path, uint16_t index, uint16_t mode) {
    Picture picture = Picture_Load(path, index, mode);
    const uint32_t texture = GLFEW_TextureFromPicture(&picture);
    Picture_UnLoad(picture);
    return texture;
}

Picture* Sprite_Load(Picture* sprite, const char* path, uint16_t index, uint16_t mode) {
    Picture picture = Picture_Load(path, index, mode);
    Picture_UnLoad(picture);
    if (!sprite) return sprite;
    *sprite = picture;
    // The pixels are gone; keep no pointer to them.
    sprite->Data = nullptr;
    sprite->ThumbData = nullptr;
    return sprite;
}

void Sprite_Put(int32_t, int32_t) {}

void Sprite_UnLoad() {}

// ---------------------------------------------------------------------------------------------
// Input callbacks

void GLFEW_KeyBoard(GLFWwindow*, int key, int scancode, int action, int) {
    if (action == GLFW_RELEASE) {
        System_KU = static_cast<uint32_t>(key);
        System_KD_Code = static_cast<uint32_t>(scancode);
    } else if (action == GLFW_PRESS) {
        System_KD = static_cast<uint32_t>(key);
        System_KD_Code = static_cast<uint32_t>(scancode);
    }
}

void GLFEW_Mouse(GLFWwindow* window, int button, int action, int) {
    uint32_t code = 0;
    switch (button) {
        case GLFW_MOUSE_BUTTON_LEFT: code = 1; break;
        case GLFW_MOUSE_BUTTON_RIGHT: code = 3; break;
        case GLFW_MOUSE_BUTTON_MIDDLE: code = 2; break;
        default: return;
    }
    if (action == GLFW_PRESS)
        System_MD = code;
    else if (action == GLFW_RELEASE)
        System_MU = code;
    else
        return;
    if (!window) window = System_Window;
    if (window) {
        double x = 0, y = 0;
        glfwGetCursorPos(window, &x, &y);
        System_MouseX = WrapCoordinate(x);
        System_MouseY = WrapCoordinate(y);
    }
}

void GLFEW_MouseMotion(GLFWwindow*, double x, double y) {
    System_MouseX = WrapCoordinate(x);
    System_MouseY = WrapCoordinate(y);
}

void GLFEW_Screen(GLFWwindow*, int width, int height) {
    System_ScreenWidth = static_cast<uint32_t>(width < 0 ? 0 : width);
    System_ScreenHeight = static_cast<uint32_t>(height < 0 ? 0 : height);
    if (HaveContext()) glViewport(0, 0, width, height);
    System_RePaint = 1;
}

void GLFEW_Refresh(GLFWwindow*) { System_RePaint = 1; }
