#version 120
// One direction of the hardware ambient occlusion: 1 where the texel's surface point sees the sky along
// the direction (it is not behind the occluders' depth seen from there), 0 where it is occluded or the
// direction lies below its surface; with "cosine" the open directions weigh by their angle to the normal.
uniform sampler2D depth;   // the occluders' depth seen from the direction
uniform sampler2D samples; // the texel's surface point (x, y, z, 1)
uniform sampler2D normals; // the texel's normal, stored as (n + 1) / 2
uniform mat4 zp_ModelViewMatrix;
uniform mat4 zp_ProjectionMatrix;
uniform vec3 campos;       // where the depth map was seen from
uniform float texsize;     // texels on a side of the depth map
uniform int cosine;

void main()
{
    vec2 texel = gl_TexCoord[0].st;
    vec3 position = texture2D(samples, texel).xyz;
    vec3 normal = texture2D(normals, texel).xyz * 2.0 - 1.0;
    // The depth pass looks from campos at (0, -0.5, 0).
    vec3 toSky = normalize(campos - vec3(0.0, -0.5, 0.0));
    float facing = dot(normalize(normal), toSky);

    vec4 clip = zp_ProjectionMatrix * (zp_ModelViewMatrix * vec4(position, 1.0));
    vec3 window = clip.xyz / clip.w * 0.5 + 0.5;
    // A point outside the depth map has nothing in front of it.
    float open = 1.0;
    if (window.x >= 0.0 && window.x <= 1.0 && window.y >= 0.0 && window.y <= 1.0) {
        // Half a texel of slack against self-occlusion, on top of the depth pass's polygon offset.
        float slack = 0.5 / texsize;
        float occluder = texture2D(depth, window.xy).r;
        open = window.z - slack <= occluder ? 1.0 : 0.0;
    }
    if (facing <= 0.0)
        open = 0.0;
    float value = cosine == 1 ? open * facing : open;
    gl_FragColor = vec4(value, 0.0, 0.0, 1.0);
}
