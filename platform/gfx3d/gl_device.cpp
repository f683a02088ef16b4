/*
 * Draws the state kept by Device3D through a view's OpenGL context. beginScene makes that context
 * current unless the view is already painting, clear and drawPrimitive issue the GL calls,
 * endScene flushes, and present shows what was drawn outside a paint. drawPrimitive builds the
 * shader program on first use, then turns the stored state into GL switches and uniforms before
 * uploading the vertices. Program, buffers and textures belong to the view's context, so releaseGl
 * drops them before the device changes or loses its view.
 */
#include "platform/gfx3d/gl_device.h"

#include "platform/gfx3d/gl_view.h"

#include <QOpenGLShaderProgram>
#include <cmath>
#include <vector>

namespace gfx3d {

namespace {

// Lit per vertex in world space: emissive + ambient + diffuse and a Blinn
// specular term with a local viewer, attenuated point and spot lights.
const char *kVertexShader = R"(#version 120
attribute vec3 aPos;
attribute vec3 aNormal;
attribute vec4 aColor;
attribute vec2 aUV;
uniform mat4 uWorld;
uniform mat4 uView;
uniform mat4 uProj;
uniform mat3 uNormalMatrix;
uniform vec3 uEye;
uniform bool uLighting;
uniform bool uHasColor;
uniform bool uHasNormal;
uniform bool uNormalize;
uniform bool uSpecularEnable;
uniform vec4 uAmbient;
uniform vec4 uMatDiffuse;
uniform vec4 uMatAmbient;
uniform vec4 uMatSpecular;
uniform vec4 uMatEmissive;
uniform float uMatPower;
uniform int uLightCount;
uniform float uLightType[8];
uniform vec3 uLightPos[8];
uniform vec3 uLightDir[8];
uniform vec4 uLightDiffuse[8];
uniform vec4 uLightSpecular[8];
uniform vec4 uLightAmbient[8];
uniform vec3 uLightAtt[8];
uniform float uLightRange[8];
uniform vec3 uLightSpot[8];
uniform bool uDiffuseFromColor;
uniform int uFogMode;
uniform float uFogStart;
uniform float uFogEnd;
uniform float uFogDensity;
uniform mat4 uTexMatrix;
varying vec4 vColor;
varying vec4 vSpecular;
varying vec2 vUV;
varying float vFog;
void main() {
    vec4 world = uWorld * vec4(aPos, 1.0);
    vec4 eye = uView * world;
    gl_Position = uProj * eye;
    vUV = (uTexMatrix * vec4(aUV, 1.0, 0.0)).xy;
    float dist = abs(eye.z);
    vFog = 1.0;
    if (uFogMode == 3) vFog = uFogEnd > uFogStart ? (uFogEnd - dist) / (uFogEnd - uFogStart) : 1.0;
    else if (uFogMode == 1) vFog = exp(-uFogDensity * dist);
    else if (uFogMode == 2) vFog = exp(-(uFogDensity * dist) * (uFogDensity * dist));
    vFog = clamp(vFog, 0.0, 1.0);
    vec4 diffuseSource = (uHasColor && uDiffuseFromColor) ? aColor : uMatDiffuse;
    vSpecular = vec4(0.0);
    if (!uLighting) {
        vColor = uHasColor ? aColor : vec4(1.0);
        return;
    }
    vec3 n = uHasNormal ? uNormalMatrix * aNormal : vec3(0.0);
    if (uNormalize && length(n) > 0.0) n = normalize(n);
    vec3 p = world.xyz;
    vec3 toEye = normalize(uEye - p);
    vec4 ambient = uAmbient;
    vec4 diffuse = vec4(0.0);
    vec4 specular = vec4(0.0);
    for (int i = 0; i < 8; ++i) {
        if (i >= uLightCount) break;
        vec3 l;
        float att = 1.0;
        if (uLightType[i] > 2.5) {
            l = -normalize(uLightDir[i]);
        } else {
            vec3 d = uLightPos[i] - p;
            float dist = length(d);
            if (uLightRange[i] > 0.0 && dist > uLightRange[i]) continue;
            l = dist > 0.0 ? d / dist : vec3(0.0, 0.0, 1.0);
            float denom = uLightAtt[i].x + uLightAtt[i].y * dist + uLightAtt[i].z * dist * dist;
            att = denom > 0.0 ? 1.0 / denom : 1.0;
            if (uLightType[i] > 1.5) {
                float rho = dot(normalize(uLightDir[i]), -l);
                float inner = uLightSpot[i].x, outer = uLightSpot[i].y;
                if (rho <= outer) att = 0.0;
                else if (rho < inner && inner > outer)
                    att *= pow((rho - outer) / (inner - outer), max(uLightSpot[i].z, 0.0001));
            }
        }
        ambient += att * uLightAmbient[i];
        float nl = dot(n, l);
        if (nl > 0.0) {
            diffuse += att * nl * uLightDiffuse[i];
            if (uSpecularEnable && uMatPower > 0.0) {
                float nh = max(dot(n, normalize(l + toEye)), 0.0);
                specular += att * pow(nh, uMatPower) * uLightSpecular[i];
            }
        }
    }
    vColor = uMatEmissive + ambient * uMatAmbient + diffuse * diffuseSource;
    vColor.a = diffuseSource.a;
    vSpecular = specular * uMatSpecular;
    vSpecular.a = 0.0;
}
)";

// Specular is added after the texture, so highlights are not tinted by it. Fog comes last and
// touches colour, not alpha: vFog 1 leaves the pixel as it is and 0 gives the full fog colour.
// With linear fog from 10 to 20, a distance of 15 gives 0.5.
const char *kFragmentShader = R"(#version 120
varying vec4 vColor;
varying vec4 vSpecular;
varying vec2 vUV;
varying float vFog;
uniform bool uHasTexture;
uniform sampler2D uTexture;
uniform vec4 uFogColor;
void main() {
    vec4 c = clamp(vColor, 0.0, 1.0);
    if (uHasTexture) c *= texture2D(uTexture, vUV);
    c = clamp(c + vSpecular, 0.0, 1.0);
    gl_FragColor = vec4(mix(uFogColor.rgb, c.rgb, vFog), c.a);
}
)";

QVector4D colorVector(const ColorValue &c) { return {c.r, c.g, c.b, c.a}; }

// Takes 0xAARRGGBB apart into r, g, b, a from 0 to 1: 0x80FF0000 becomes 1, 0, 0 and about 0.502.
QVector4D unpackColor(uint32_t c) {
    return {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f, ((c >> 24) & 0xFF) / 255.0f};
}

// GL takes the row-major array of a row-vector matrix as the column-major
// matrix of the same transform for column vectors: no transposition needed.
QMatrix4x4 glMatrix(const Matrix &m) {
    // The x translation in m[3][0] lands at index 12, where a column-major matrix keeps it.
    QMatrix4x4 out;
    float *d = out.data();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) d[r * 4 + c] = m.m[r][c];
    return out;
}

// Depth 0..w of the views' projections becomes GL's -w..w.
Matrix depthToGl(const Matrix &projection) {
    // Starting from the identity, these two entries make the new z equal 2z - w. Depth 0 becomes
    // -w, half of w becomes 0 and w stays w. The fix is multiplied on the right because row
    // vectors meet the projection first.
    Matrix fix;
    fix.m[2][2] = 2;
    fix.m[3][2] = -1;
    return matrixMultiply(projection, fix);
}

GLenum glPrimitive(PrimitiveType type) {
    switch (type) {
    case PrimitiveType::PointList: return GL_POINTS;
    case PrimitiveType::LineList: return GL_LINES;
    case PrimitiveType::LineStrip: return GL_LINE_STRIP;
    case PrimitiveType::TriangleList: return GL_TRIANGLES;
    case PrimitiveType::TriangleStrip: return GL_TRIANGLE_STRIP;
    case PrimitiveType::TriangleFan: return GL_TRIANGLE_FAN;
    }
    return GL_TRIANGLES;
}

} // namespace

GlDevice::GlDevice(GlView3D *view) : view_(view) {
    if (view) {
        // These are the view's logical sizes, at least 1; beginScene applies the pixel ratio when
        // it sets the viewport.
        width_ = view->width() > 0 ? view->width() : 1;
        height_ = view->height() > 0 ? view->height() : 1;
    }
}

GlDevice::~GlDevice() {
    // detachView leaves view_ null, so a device already parted from its view has nothing to tell
    // it.
    if (view_) view_->attachDevice(nullptr);
}

void GlDevice::attachView(GlView3D *view) {
    if (view_ == view) return;
    // Has to run while view_ is still the old view, whose context owns the GL objects. A device
    // marked lost stays so after a new view is attached, until reset succeeds.
    releaseGl();
    view_ = view;
}

void GlDevice::detachView() {
    releaseGl();
    view_ = nullptr;
    // From here testCooperativeLevel answers kDeviceNotReset, while reset answers kDeviceLost
    // until a view is attached.
    lost_ = true;
}

void GlDevice::releaseGl() {
    // GL names can be deleted just with their context current. Without a context they are simply
    // forgotten below.
    if (initialized_ && view_ && view_->context()) {
        view_->makeCurrent();
        for (auto &[id, tex] : textures_) glDeleteTextures(1, &tex);
        if (buffer_) glDeleteBuffers(1, &buffer_);
        if (indexBuffer_) glDeleteBuffers(1, &indexBuffer_);
        // Destroyed here so that its GL program goes while the context is current; the later reset
        // covers the path without a context.
        program_.reset();
        view_->doneCurrent();
    }
    textures_.clear();
    buffer_ = indexBuffer_ = 0;
    program_.reset();
    // Makes the GL functions be resolved again for the next context.
    initialized_ = false;
}

HResult GlDevice::testCooperativeLevel() {
    if (!view_) lost_ = true;
    return Device3D::testCooperativeLevel();
}

// A window not shown yet has no context: it gets one before its first
// paint, which draws the scene.
HResult GlDevice::reset(int width, int height) {
    if (!view_) return kDeviceLost;
    return Device3D::reset(width, height);
}

// Needs a current context, which beginScene provides. program_ is set last, so a non-null program_
// also means that both buffers exist.
bool GlDevice::ensureProgram() {
    if (program_) return true;
    // A failed build is remembered, so later draws return kFail without compiling again.
    if (programFailed_) return false;
    if (!initialized_) {
        initializeOpenGLFunctions();
        initialized_ = true;
    }
    auto program = std::make_unique<QOpenGLShaderProgram>();
    if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader) ||
        !program->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader)) {
        programFailed_ = true;
        return false;
    }
    // Locations take effect at link time, so they are bound before it. The numbers must match the
    // attribute indices used in drawPrimitive.
    program->bindAttributeLocation("aPos", 0);
    program->bindAttributeLocation("aNormal", 1);
    program->bindAttributeLocation("aColor", 2);
    program->bindAttributeLocation("aUV", 3);
    if (!program->link()) {
        programFailed_ = true;
        return false;
    }
    glGenBuffers(1, &buffer_);
    glGenBuffers(1, &indexBuffer_);
    program_ = std::move(program);
    return true;
}

HResult GlDevice::beginScene() {
    // Checked before the base call sets inScene_, so a refusal here leaves no scene open.
    if (!view_ || !view_->context()) return kDeviceLost;
    if (HResult hr = Device3D::beginScene(); failed(hr)) return hr;
    // Inside a paint the context is already current and must be left so. endScene and present read
    // this flag to know whether the context was taken here.
    madeCurrent_ = !view_->insidePaint();
    if (madeCurrent_) view_->makeCurrent();
    // Resolving the functions needs a current context, hence after makeCurrent.
    if (!initialized_) {
        initializeOpenGLFunctions();
        initialized_ = true;
    }
    // The viewport is in device pixels: an 800 x 600 view at ratio 2 gets 1600 x 1200.
    qreal ratio = view_->devicePixelRatioF();
    glViewport(0, 0, static_cast<int>(view_->width() * ratio), static_cast<int>(view_->height() * ratio));
    return kOk;
}

HResult GlDevice::endScene() {
    if (HResult hr = Device3D::endScene(); failed(hr)) return hr;
    // Flushed before doneCurrent gives up the context. madeCurrent_ stays set because present
    // still needs it.
    glFlush();
    if (madeCurrent_ && view_) view_->doneCurrent();
    return kOk;
}

HResult GlDevice::present() {
    if (HResult hr = Device3D::present(); failed(hr)) return hr;
    // A scene drawn within a paint skips this call. Clearing the flag afterwards keeps a second
    // present without a new scene from showing again.
    if (madeCurrent_ && view_) view_->presentDrawn();
    madeCurrent_ = false;
    return kOk;
}

HResult GlDevice::clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) {
    if (!inScene_) return kInvalidCall;
    GLbitfield mask = 0;
    if (flags & kClearTarget) {
        QVector4D c = unpackColor(color);
        glClearColor(c.x(), c.y(), c.z(), c.w());
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & kClearZBuffer) {
        // glClear obeys the depth mask, which an earlier draw may have switched off; without this
        // the depth buffer would keep its old values. The next draw sets the mask again from
        // kRsZWriteEnable.
        glDepthMask(GL_TRUE);
        glClearDepthf(z);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & kClearStencil) {
        glClearStencil(static_cast<GLint>(stencil));
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    glClear(mask);
    return kOk;
}

// Sets these switches anew for each draw, so it does not matter what an earlier draw or other GL
// code left behind.
void GlDevice::applyStates() {
    if (renderState(kRsZEnable))
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    // Less-or-equal lets a later draw at the same depth show over an earlier one.
    glDepthFunc(GL_LEQUAL);
    glDepthMask(renderState(kRsZWriteEnable) ? GL_TRUE : GL_FALSE);
    switch (renderState(kRsCullMode)) {
    case kCullCW: // clockwise on screen is culled
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        glCullFace(GL_BACK);
        break;
    // Clockwise is declared the front here, so the back faces removed are the counter-clockwise
    // ones. The same glCullFace serves both cases; the winding makes the difference.
    case kCullCCW:
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CW);
        glCullFace(GL_BACK);
        break;
    default: glDisable(GL_CULL_FACE); break;
    }
    if (renderState(kRsAlphaBlendEnable)) {
        glEnable(GL_BLEND);
        // A source alpha of 0.25 gives a quarter of the new colour and three quarters of the old.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
}

// Packs the enabled lights into the front slots in index order: lights 0, 3 and 5 fill slots 0, 1
// and 2. Enabled lights beyond kMaxGlLights are left out. That constant must agree with the 8
// written in the vertex shader's arrays and loop.
void GlDevice::uploadLights() {
    int count = 0;
    float types[kMaxGlLights] = {};
    float ranges[kMaxGlLights] = {};
    QVector3D pos[kMaxGlLights], dir[kMaxGlLights], att[kMaxGlLights], spot[kMaxGlLights];
    QVector4D diffuse[kMaxGlLights], specular[kMaxGlLights], ambient[kMaxGlLights];
    for (const auto &[index, light] : state_.lights) {
        if (count == kMaxGlLights) break;
        if (!isLightEnabled(index)) continue;
        // The shader tells types apart by thresholds: above 2.5 is directional, above 1.5 is spot,
        // and the rest are point lights.
        types[count] = static_cast<float>(light.type);
        ranges[count] = light.range;
        pos[count] = {light.position.x, light.position.y, light.position.z};
        dir[count] = {light.direction.x, light.direction.y, light.direction.z};
        att[count] = {light.attenuation0, light.attenuation1, light.attenuation2};
        // Cosines of the half angles, in radians, to compare with the cosine from the spot's axis.
        // With theta 1, phi 2 and falloff 1, a point 0.75 off the axis has cosine 0.732 between
        // 0.878 and 0.540, so about 0.57 of the light reaches it.
        spot[count] = {std::cos(light.theta / 2), std::cos(light.phi / 2), light.falloff};
        diffuse[count] = colorVector(light.diffuse);
        specular[count] = colorVector(light.specular);
        ambient[count] = colorVector(light.ambient);
        ++count;
    }
    // Uniforms go to the bound program, so drawPrimitive binds it before calling this. The shader
    // stops at this count and ignores the zeroed slots after it.
    program_->setUniformValue("uLightCount", count);
    program_->setUniformValueArray("uLightType", types, kMaxGlLights, 1);
    program_->setUniformValueArray("uLightRange", ranges, kMaxGlLights, 1);
    program_->setUniformValueArray("uLightPos", pos, kMaxGlLights);
    program_->setUniformValueArray("uLightDir", dir, kMaxGlLights);
    program_->setUniformValueArray("uLightAtt", att, kMaxGlLights);
    program_->setUniformValueArray("uLightSpot", spot, kMaxGlLights);
    program_->setUniformValueArray("uLightDiffuse", diffuse, kMaxGlLights);
    program_->setUniformValueArray("uLightSpecular", specular, kMaxGlLights);
    program_->setUniformValueArray("uLightAmbient", ambient, kMaxGlLights);
}

// Uploads a texture on first sight and returns the stored name afterwards. The key is the id, or
// the address when the id is 0. Pixels changed under the same key are not uploaded again, so new
// content needs a new id.
unsigned GlDevice::textureFor(const Texture *texture) {
    uint64_t key = texture->id ? texture->id : reinterpret_cast<uintptr_t>(texture);
    if (auto it = textures_.find(key); it != textures_.end()) return it->second;
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    // Repeats outside 0 to 1: u at 1.25 samples the same place as 0.25.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // The first row sent is v = 0, so the top row sits there and no flip is needed. Just level 0
    // exists, so the minifying filter must be one without mipmaps, which drawPrimitive sets.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, texture->width, texture->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 texture->rgba.data());
    textures_[key] = tex;
    return tex;
}

HResult GlDevice::drawPrimitive(PrimitiveType type, std::span<const Vertex> vertices,
                                std::span<const uint32_t> indices, uint32_t vertexFlags) {
    if (!inScene_) return kInvalidCall;
    // Checked before any GL call, since an index past the end would have GL read outside the
    // buffer. This precedes the empty test, so indices without vertices are refused, while neither
    // is a successful draw of nothing.
    for (uint32_t i : indices)
        if (i >= vertices.size()) return kInvalidCall;
    if (vertices.empty()) return kOk;
    if (!ensureProgram()) return kFail;
    applyStates();
    // Must come before the uniforms below, which are set on the bound program.
    program_->bind();
    Matrix inverseWorld, inverseView;
    matrixInverse(state_.world, &inverseWorld);
    matrixInverse(state_.view, &inverseView);
    // Normals go through the inverse transpose of the world matrix; for
    // column vectors that is the inverse's rows as they stand.
    QMatrix3x3 normalMatrix;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) normalMatrix(r, c) = inverseWorld.m[r][c];
    program_->setUniformValue("uWorld", glMatrix(state_.world));
    program_->setUniformValue("uView", glMatrix(state_.view));
    program_->setUniformValue("uProj", glMatrix(depthToGl(state_.projection)));
    program_->setUniformValue("uNormalMatrix", normalMatrix);
    // The last row of the inverse view is the camera's place in the world: a view that translates
    // by 5 along z puts the eye at z = -5.
    program_->setUniformValue("uEye", QVector3D(inverseView.m[3][0], inverseView.m[3][1], inverseView.m[3][2]));
    bool lighting = renderState(kRsLighting) != 0;
    program_->setUniformValue("uLighting", lighting);
    program_->setUniformValue("uHasColor", (vertexFlags & kVertexColor) != 0);
    program_->setUniformValue("uHasNormal", (vertexFlags & kVertexNormal) != 0);
    program_->setUniformValue("uNormalize", renderState(kRsNormalizeNormals) != 0);
    program_->setUniformValue("uSpecularEnable", renderState(kRsSpecularEnable) != 0);
    program_->setUniformValue("uAmbient", unpackColor(renderState(kRsAmbient)));
    const Material &m = state_.material;
    program_->setUniformValue("uMatDiffuse", colorVector(m.diffuse));
    program_->setUniformValue("uMatAmbient", colorVector(m.ambient));
    program_->setUniformValue("uMatSpecular", colorVector(m.specular));
    program_->setUniformValue("uMatEmissive", colorVector(m.emissive));
    program_->setUniformValue("uMatPower", m.power);
    // Both states must agree, and the shader also wants colours in the vertices; otherwise the
    // material's diffuse colour is used. With lighting off, the shader takes the vertex colour, or
    // white when there is none.
    program_->setUniformValue("uDiffuseFromColor", renderState(kRsDiffuseMaterialSource) == kMcsColor1 &&
                                                       renderState(kRsColorVertex) != 0);
    // Vertex fog (the table mode wins when set, as in the original pipeline).
    int fogMode = 0;
    if (renderState(kRsFogEnable)) {
        fogMode = static_cast<int>(renderState(kRsFogTableMode));
        if (fogMode == 0) fogMode = static_cast<int>(renderState(kRsFogVertexMode));
    }
    program_->setUniformValue("uFogMode", fogMode);
    program_->setUniformValue("uFogStart", bitsFloat(renderState(kRsFogStart)));
    program_->setUniformValue("uFogEnd", bitsFloat(renderState(kRsFogEnd)));
    program_->setUniformValue("uFogDensity", bitsFloat(renderState(kRsFogDensity)));
    program_->setUniformValue("uFogColor", unpackColor(renderState(kRsFogColor) | 0xFF000000u));
    // The texture matrix counts only when its flags ask for it.
    Matrix texMatrix;
    // A flag not set before is inserted as 0, which equals kTtfDisable, and the matrix stays the
    // identity. The shader multiplies (u, v, 1, 0), so offsets are read from the third row,
    // m[2][0] and m[2][1].
    if (state_.textureStageStates[kTssTextureTransformFlags] != kTtfDisable) texMatrix = state_.texture0;
    program_->setUniformValue("uTexMatrix", glMatrix(texMatrix));
    uploadLights();
    // glTexImage2D reads width x height x 4 bytes, 16 for a 2 x 2 image, so a shorter array must
    // not reach it. Such a texture is skipped and the draw goes on untextured.
    bool textured = state_.texture && (vertexFlags & kVertexTexCoord) && state_.texture->width > 0 &&
                    state_.texture->height > 0 &&
                    state_.texture->rgba.size() >= size_t(state_.texture->width) * state_.texture->height * 4;
    program_->setUniformValue("uHasTexture", textured);
    if (textured) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, textureFor(state_.texture));
        // Filters belong to the GL texture while the sampler states belong to the device, so they
        // are set at each textured draw. Values other than linear count as nearest.
        auto filter = [](uint32_t f) { return f == kTexFilterLinear ? GL_LINEAR : GL_NEAREST; };
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter(state_.samplerStates[kSampMagFilter]));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter(state_.samplerStates[kSampMinFilter]));
        program_->setUniformValue("uTexture", 0);
    }
    glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    // Replaces the buffer's whole content for this draw. The attribute pointers below are byte
    // offsets into it, taken from the layout of Vertex.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size_bytes()), vertices.data(), GL_STREAM_DRAW);
    const GLsizei stride = sizeof(Vertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void *>(offsetof(Vertex, x)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void *>(offsetof(Vertex, nx)));
    // The colour is 0xAARRGGBB in memory order B, G, R, A: swizzled here.
    std::vector<float> colors;
    // Set up while buffer_ is still bound, because the colour branch below unbinds it.
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void *>(offsetof(Vertex, u)));
    if (vertexFlags & kVertexColor) {
        colors.reserve(vertices.size() * 4);
        for (const Vertex &v : vertices) {
            QVector4D c = unpackColor(v.color);
            colors.insert(colors.end(), {c.x(), c.y(), c.z(), c.w()});
        }
        // With no buffer bound, the pointer is read as an address in client memory. The other
        // attributes keep the buffer that was bound when they were set. colors is declared outside
        // this branch because GL reads it during the draw call.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, 0, colors.data());
    } else {
        glDisableVertexAttribArray(2);
        // With the array off, the attribute has this constant white for the whole draw.
        glVertexAttrib4f(2, 1, 1, 1, 1);
    }
    GLenum mode = glPrimitive(type);
    // Point fill draws the same corners as points, whatever primitive was asked for.
    if (renderState(kRsFillMode) == kFillPoint) mode = GL_POINTS;
    if (indices.empty()) {
        // The vertex count decides how much is drawn; GL ignores an incomplete last primitive, so
        // 7 vertices as a triangle list give two triangles.
        glDrawArrays(mode, 0, static_cast<GLsizei>(vertices.size()));
    } else {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size_bytes()), indices.data(),
                     GL_STREAM_DRAW);
        // The null pointer is offset 0 in the bound index buffer, so the upload has to come first.
        glDrawElements(mode, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, nullptr);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    // Attribute 2 may still point into colors, which is freed on return. Switching the arrays off
    // keeps later GL code from reading through it.
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
    glDisableVertexAttribArray(2);
    glDisableVertexAttribArray(3);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    program_->release();
    return kOk;
}

} // namespace gfx3d
