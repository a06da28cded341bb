#version 120
// Symmetry display over the references: the position in scene coordinates, where the plane, the
// mirrored cursor and the tolerance are given.
varying vec3 scenePosition;

void main()
{
    scenePosition = gl_Vertex.xyz;
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
