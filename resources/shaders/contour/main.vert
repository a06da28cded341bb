#version 120
// Outline of the selected reference: the surface pushed out along its normals by contourDistance; the
// stencil keeps only the rim that sticks out of the surface drawn before.
uniform float contourDistance;

void main()
{
    vec3 normal = gl_Normal;
    float length2 = dot(normal, normal);
    if (length2 > 0.0)
        normal *= inversesqrt(length2);
    gl_FrontColor = gl_Color;
    gl_BackColor = gl_Color;
    gl_Position = gl_ModelViewProjectionMatrix * vec4(gl_Vertex.xyz + normal * contourDistance, 1.0);
}
