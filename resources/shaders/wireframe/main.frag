#version 120
// Lines in the current colour, slightly darker where the surface turns away from light 0.
varying vec3 eyeNormal;
varying vec3 eyePosition;

void main()
{
    vec3 normal = eyeNormal;
    float length2 = dot(normal, normal);
    float shade = 1.0;
    if (length2 > 0.0) {
        normal *= inversesqrt(length2);
        vec4 light = gl_LightSource[0].position;
        vec3 toLight = normalize(light.w == 0.0 ? light.xyz : light.xyz - eyePosition);
        shade = 0.65 + 0.35 * abs(dot(normal, toLight));
    }
    gl_FragColor = vec4(gl_Color.rgb * shade, gl_Color.a);
}
