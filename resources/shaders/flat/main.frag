#version 120
// Faces lit from the eye (a head light), one normal per face, so facets stay visible without any light set.
varying vec3 eyePosition;

void main()
{
    vec3 normal = normalize(cross(dFdx(eyePosition), dFdy(eyePosition)));
    float facing = abs(dot(normal, normalize(-eyePosition)));
    gl_FragColor = vec4(gl_Color.rgb * (0.35 + 0.65 * facing), gl_Color.a);
}
