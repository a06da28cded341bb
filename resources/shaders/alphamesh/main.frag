#version 120
// The colour's alpha kept, its brightness following the view angle so the faces read as a shape.
varying vec3 eyeNormal;
varying vec3 eyePosition;

void main()
{
    vec3 normal = eyeNormal;
    float length2 = dot(normal, normal);
    float facing = 1.0;
    if (length2 > 0.0)
        facing = abs(dot(normal * inversesqrt(length2), normalize(-eyePosition)));
    gl_FragColor = vec4(gl_Color.rgb * (0.55 + 0.45 * facing), gl_Color.a);
}
